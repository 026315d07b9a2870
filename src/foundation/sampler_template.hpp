/*
 * Declares a named sampler description that can be stored or moved before any device object
 * exists.
 */
#pragma once

#include <volk.h>

#include <string>

#include "foundation/resource_template.hpp"

namespace velmora::foundation {

// Describes a sampler. No compare operation, opaque black border, normalised coordinates.
class SamplerTemplate : public ResourceTemplate {
 public:
  // The last four arguments are all floats, so the compiler cannot catch a swap: bias, minimum
  // level, maximum level, then anisotropy.
  SamplerTemplate(std::string template_name, VkFilter mag_filter, VkFilter min_filter, VkSamplerMipmapMode mipmap_mode,
                  VkSamplerAddressMode address_mode_u, VkSamplerAddressMode address_mode_v,
                  VkSamplerAddressMode address_mode_w, VkBool32 anisotropy_enable, float mip_lod_bias, float min_lod,
                  float max_lod, float max_anisotropy);

  // The braces set sType and zero the rest.
  VkSamplerCreateInfo create_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
};

}  // namespace velmora::foundation
