#pragma once

#include <volk.h>

#include "foundation/allocated_resources.hpp"
#include "foundation/image_template.hpp"
#include "foundation/resource_instance.hpp"

namespace velmora::foundation {

// A made image. The tracked layout, access and stage are those of the last
// barrier recorded for it.
class ImageInstance final : public ResourceInstance {
 public:
  // An image whose contents come from a file or bytes starts in
  // SHADER_READ_ONLY_OPTIMAL: the task queue's upload leaves it there before any
  // frame records.
  ImageInstance(ImageTemplate&& image_template_in, AllocatedImage allocated, VkExtent3D image_extent);

  void accept(ResourceVisitor& visitor, ResourceUsage usage, VkShaderStageFlags stages,
              VkDescriptorType type) override {
    visitor.visit(*this, usage, stages, type);
  }

  ImageTemplate image_template;
  AllocatedImage image;
  VkExtent3D extent;
  VkImageLayout current_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkAccessFlags2 current_access = 0;
  VkPipelineStageFlags2 current_stage = 0;
};

}  // namespace velmora::foundation
