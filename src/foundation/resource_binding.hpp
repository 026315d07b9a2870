#pragma once

#include <volk.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/resource_instance.hpp"
#include "foundation/resource_template.hpp"

namespace velmora::foundation {

// Descriptor type of an attachment record, which takes no descriptor.
inline constexpr VkDescriptorType kAttachmentDescriptorType = VK_DESCRIPTOR_TYPE_MAX_ENUM;

// One declared binding of a render pass.
struct ResourceBinding {
  std::shared_ptr<ResourceInstance> resource;
  uint32_t set = 0;
  uint32_t binding = 0;
  VkDescriptorType descriptor_type = kAttachmentDescriptorType;
  VkShaderStageFlags stage_flags = 0;
  uint32_t descriptor_count = 1;       // 1, or the capacity of an image array
  std::optional<VkSampler> sampler;    // images, image arrays and attachments only
  ResourceUsage usage = ResourceUsage::Read;
};

}  // namespace velmora::foundation
