#pragma once

// What the camera system last uploaded to "Camera Uniform Buffer", as the
// shaders would read it.

#include <cstdint>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "foundation/scene_buffers.hpp"

namespace velmora::testing {

// The uniform buffer's bytes, after the transfer is made visible to the host.
std::vector<uint8_t> uniform_bytes(foundation::IGpu& gpu, const foundation::PerFrameDataBuffers& buffers);

// The same bytes as the record they hold.
foundation::PerFrameData uploaded_per_frame_data(foundation::IGpu& gpu, const foundation::PerFrameDataBuffers& buffers);

}  // namespace velmora::testing
