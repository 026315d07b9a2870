/*
 * Translates the constructor's arguments into a Vulkan sampler description and fixes the settings
 * that callers cannot choose. Nothing is created on the device here.
 */
#include "foundation/sampler_template.hpp"

namespace velmora::foundation {

SamplerTemplate::SamplerTemplate(std::string template_name, VkFilter mag_filter, VkFilter min_filter,
                                 VkSamplerMipmapMode mipmap_mode, VkSamplerAddressMode address_mode_u,
                                 VkSamplerAddressMode address_mode_v, VkSamplerAddressMode address_mode_w,
                                 VkBool32 anisotropy_enable, float mip_lod_bias, float min_lod, float max_lod,
                                 float max_anisotropy)
    : ResourceTemplate(std::move(template_name)) {
  // sType is already set by the member initialiser in the header, so it is not assigned again.
  create_info.pNext = nullptr;
  create_info.flags = 0;
  create_info.magFilter = mag_filter;
  create_info.minFilter = min_filter;
  create_info.mipmapMode = mipmap_mode;
  create_info.addressModeU = address_mode_u;
  create_info.addressModeV = address_mode_v;
  create_info.addressModeW = address_mode_w;
  create_info.mipLodBias = mip_lod_bias;
  create_info.anisotropyEnable = anisotropy_enable;
  // Vulkan ignores this value when anisotropyEnable is VK_FALSE.
  create_info.maxAnisotropy = max_anisotropy;
  create_info.compareEnable = VK_FALSE;
  // Has no effect while compareEnable is VK_FALSE.
  create_info.compareOp = VK_COMPARE_OP_NEVER;
  create_info.minLod = min_lod;
  create_info.maxLod = max_lod;
  // Matters only where an address mode clamps to the border.
  create_info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
  create_info.unnormalizedCoordinates = VK_FALSE;
}

}  // namespace velmora::foundation
