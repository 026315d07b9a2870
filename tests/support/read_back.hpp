#pragma once

#include <volk.h>

#include <cstdint>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/i_resource_allocator.hpp"
#include "foundation/image_instance.hpp"

namespace velmora::testing {

// Bytes per texel of the formats tests read back (colour formats up to 16 bytes, D32).
uint32_t texel_size(VkFormat format);

// Copies level `level`, layer `layer` of `image` (of level-0 size `extent`) into
// a host buffer through one immediate submission and returns its bytes, rows
// tightly packed. The image goes from `layout` to TRANSFER_SRC_OPTIMAL and back;
// an UNDEFINED image is left in GENERAL.
std::vector<unsigned char> read_back_image(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator,
                                           VkImage image, VkExtent3D extent, uint32_t bytes_per_texel,
                                           uint32_t level = 0, uint32_t layer = 0,
                                           VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                           VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT);

// The same for an instance, in its tracked layout, with the texel size of the
// format given (the instance's template format by default).
std::vector<unsigned char> read_back_image(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator,
                                           const foundation::ImageInstance& image, uint32_t level = 0,
                                           uint32_t layer = 0, VkFormat format = VK_FORMAT_UNDEFINED);

// The whole buffer, which needs TRANSFER_SRC usage.
std::vector<unsigned char> read_back_buffer(foundation::IGpu& gpu, foundation::IResourceAllocator& allocator,
                                            const foundation::BufferInstance& buffer);

}  // namespace velmora::testing
