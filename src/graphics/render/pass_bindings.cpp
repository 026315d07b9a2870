/*
 * Collects a pass's resource declarations as binding records, one list per resource kind, and
 * hands them out again by usage or by set and binding number. The add calls check their arguments
 * before they touch a list, so a call rejected by those checks leaves the lists as they were.
 * Nothing rejects a repeated set and binding; the lookups take the first match.
 */
#include "graphics/render/pass_bindings.hpp"

#include <algorithm>
#include <stdexcept>

namespace velmora::graphics {

using foundation::ResourceBinding;
using foundation::ResourceUsage;

PassBindings& PassBindings::add_image_binding(uint32_t set, uint32_t binding,
                                              const std::shared_ptr<foundation::ImageInstance>& image,
                                              VkSampler sampler, ResourceUsage usage, VkDescriptorType type,
                                              VkShaderStageFlags stages) {
  if (!image) throw std::invalid_argument("Image cannot be null");
  // The 1 is the descriptor count. The sampler is stored as given, VK_NULL_HANDLE included.
  image_bindings.push_back({image, set, binding, type, stages, 1, sampler, usage});
  return *this;
}

PassBindings& PassBindings::add_buffer_binding(uint32_t set, uint32_t binding,
                                               const std::shared_ptr<foundation::BufferInstance>& buffer,
                                               ResourceUsage usage, VkDescriptorType type, VkShaderStageFlags stages) {
  if (!buffer) throw std::invalid_argument("Buffer cannot be null");
  // A buffer has no sampler, hence the empty optional.
  buffer_bindings.push_back({buffer, set, binding, type, stages, 1, std::nullopt, usage});
  return *this;
}

PassBindings& PassBindings::add_image_array_binding(uint32_t set, uint32_t binding,
                                                    const std::shared_ptr<foundation::ImageArrayInstance>& array,
                                                    ResourceUsage usage, VkDescriptorType type,
                                                    VkShaderStageFlags stages) {
  if (!array) throw std::invalid_argument("Image array cannot be null");
  // The descriptor count is the array's max_count read at this moment, where the other kinds use
  // 1; a later change to max_count does not reach the record.
  image_array_bindings.push_back(
      {array, set, binding, type, stages, static_cast<uint32_t>(array->max_count), VK_NULL_HANDLE, usage});
  return *this;
}

PassBindings& PassBindings::add_acceleration_structure_binding(
    uint32_t set, uint32_t binding, const std::shared_ptr<foundation::AccelerationStructureInstance>& structure,
    ResourceUsage usage, VkDescriptorType type, VkShaderStageFlags stages) {
  if (!structure) throw std::invalid_argument("AccelerationStructure cannot be null");
  acceleration_structure_bindings.push_back({structure, set, binding, type, stages, 1, std::nullopt, usage});
  return *this;
}

PassBindings& PassBindings::add_attachment(const std::shared_ptr<foundation::ImageInstance>& image, uint32_t index) {
  if (!image) throw std::invalid_argument("Image cannot be null");
  switch (image->image_template.texture_type) {
    case foundation::TextureType::Color:
      // emplace keeps an image already stored at this index, whereas a second depth image replaces
      // the first.
      color_attachments.emplace(index, image);
      break;
    case foundation::TextureType::Depth:
      if (index != 0) throw std::runtime_error("Depth attachment index must be 0");
      depth_attachment = image;
      break;
    default:
      throw std::runtime_error("Unsupported attachment type");
  }
  // Attachments are all recorded at set 0, binding 0, so find_image_binding(0, 0) returns an
  // attachment if one was added before an ordinary image at that place.
  image_bindings.push_back({image, 0, 0, foundation::kAttachmentDescriptorType, VK_SHADER_STAGE_FRAGMENT_BIT, 1,
                            VK_NULL_HANDLE, ResourceUsage::Write});
  return *this;
}

std::vector<ResourceBinding> PassBindings::get_resources(ResourceUsage usage) const {
  std::vector<ResourceBinding> result;
  for (const auto* list : {&image_bindings, &buffer_bindings, &acceleration_structure_bindings}) {
    // Usage is compared for equality, and matching records are copied, so changing the result does
    // not alter the pass's own lists.
    std::copy_if(list->begin(), list->end(), std::back_inserter(result),
                 [usage](const ResourceBinding& binding) { return binding.usage == usage; });
  }
  return result;
}

namespace {

// The returned reference points into the list itself: a later add to the same list may reallocate
// it and leave the reference dangling.
const ResourceBinding& find_binding(const std::vector<ResourceBinding>& list, uint32_t set, uint32_t binding) {
  const auto found = std::find_if(list.begin(), list.end(), [&](const ResourceBinding& record) {
    return record.set == set && record.binding == binding;
  });
  if (found == list.end()) throw std::runtime_error("Resource binding not found");
  return *found;
}

}  // namespace

const ResourceBinding& PassBindings::find_image_binding(uint32_t set, uint32_t binding) const {
  return find_binding(image_bindings, set, binding);
}

const ResourceBinding& PassBindings::find_buffer_binding(uint32_t set, uint32_t binding) const {
  return find_binding(buffer_bindings, set, binding);
}

}  // namespace velmora::graphics
