#pragma once

#include <vector>

#include "foundation/i_gpu.hpp"
#include "foundation/i_resource_allocator.hpp"
#include "foundation/image_instance.hpp"

namespace velmora::testing {

// Copies tightly packed texels into level 0 of a colour or depth image (every
// slice of a 3D one) through one immediate submission, and leaves it in
// SHADER_READ_ONLY_OPTIMAL, tracked so, as the task queue leaves uploaded images.
void upload_image(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator, foundation::ImageInstance& image,
                  const std::vector<unsigned char>& texels);

// IEEE half floats of RGBA float texels, for R16G16B16A16_SFLOAT images.
std::vector<unsigned char> half_texels(const std::vector<float>& values);

}  // namespace velmora::testing
