#pragma once

#include <volk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/resource_binding.hpp"
#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/image_instance.hpp"

namespace velmora::graphics {

// What a render pass reads and writes, declared in its constructor with
// chained calls. Each list keeps the order of the calls.
struct PassBindings {
  PassBindings& add_image_binding(uint32_t set, uint32_t binding,
                                  const std::shared_ptr<foundation::ImageInstance>& image, VkSampler sampler,
                                  foundation::ResourceUsage usage, VkDescriptorType type, VkShaderStageFlags stages);
  PassBindings& add_buffer_binding(uint32_t set, uint32_t binding,
                                   const std::shared_ptr<foundation::BufferInstance>& buffer,
                                   foundation::ResourceUsage usage, VkDescriptorType type, VkShaderStageFlags stages);
  PassBindings& add_image_array_binding(uint32_t set, uint32_t binding,
                                        const std::shared_ptr<foundation::ImageArrayInstance>& array,
                                        foundation::ResourceUsage usage, VkDescriptorType type,
                                        VkShaderStageFlags stages);
  PassBindings& add_acceleration_structure_binding(
      uint32_t set, uint32_t binding, const std::shared_ptr<foundation::AccelerationStructureInstance>& structure,
      foundation::ResourceUsage usage, VkDescriptorType type, VkShaderStageFlags stages);
  // A colour image goes to `color_attachments` at `index`, a depth image
  // (index 0 only) to `depth_attachment`; either way the frame graph sees it
  // as written in the fragment stage.
  PassBindings& add_attachment(const std::shared_ptr<foundation::ImageInstance>& image, uint32_t index);

  // Image, then buffer, then acceleration-structure records with that usage;
  // never image arrays, which take no part in ordering or barriers.
  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) const;

  // The first image (or buffer) record at set.binding; throws "Resource binding not found".
  const foundation::ResourceBinding& find_image_binding(uint32_t set, uint32_t binding) const;
  const foundation::ResourceBinding& find_buffer_binding(uint32_t set, uint32_t binding) const;

  std::map<uint32_t, std::shared_ptr<foundation::ImageInstance>> color_attachments;
  std::shared_ptr<foundation::ImageInstance> depth_attachment;
  std::vector<foundation::ResourceBinding> image_array_bindings;
  std::vector<foundation::ResourceBinding> image_bindings;
  std::vector<foundation::ResourceBinding> buffer_bindings;
  std::vector<foundation::ResourceBinding> acceleration_structure_bindings;
  VkPushConstantRange push_constant_range{};
};

}  // namespace velmora::graphics
