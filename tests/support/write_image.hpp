#pragma once

#include <volk.h>

#include <cstdint>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "foundation/i_resource_allocator.hpp"
#include "foundation/image_instance.hpp"

namespace velmora::testing {

// Copies tightly packed texels into level 0 of every layer of `image` (layers
// one after the other: six for a cube map) through a host buffer and one
// immediate submission; the previous contents are dropped. The image is left in SHADER_READ_ONLY_OPTIMAL (colour) or
// DEPTH_STENCIL_ATTACHMENT_OPTIMAL (depth), and its tracked state says so, so
// that the frame graph's next barrier keeps the contents.
void write_image(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator, foundation::ImageInstance& image,
                 const std::vector<unsigned char>& texels);

// Half-float texels (R16G16B16A16_SFLOAT, R16_SFLOAT) of float values, and back.
std::vector<unsigned char> half_texels(const std::vector<float>& values);
std::vector<float> floats_of_half_texels(const std::vector<unsigned char>& bytes);
// The value a float becomes when stored as a half float.
float to_half_precision(float value);

}  // namespace velmora::testing
