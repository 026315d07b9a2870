/*
 * Creates and destroys Vulkan samplers: the factory builds the host object first, then fills in
 * its handle.
 */
#include "foundation/sampler_instance.hpp"

#include "foundation/vk_check.hpp"

namespace velmora::foundation {

// The base is initialised before the member, so the name is copied out before the template is
// moved from.
SamplerInstance::SamplerInstance(SamplerTemplate&& sampler_template_in, VkDevice device)
    : ResourceInstance(sampler_template_in.name), sampler_template(std::move(sampler_template_in)), device_(device) {}

void SamplerInstance::destroy() {
  if (sampler_ != VK_NULL_HANDLE) vkDestroySampler(device_, sampler_, nullptr);
  sampler_ = VK_NULL_HANDLE;
}

std::unique_ptr<SamplerInstance> make_sampler_instance(SamplerTemplate&& sampler_template, VkDevice device) {
  auto instance = std::make_unique<SamplerInstance>(std::move(sampler_template), device);
  // If this throws, the unique_ptr frees the host object, and no sampler is left behind.
  vk_check(vkCreateSampler(instance->device_, &instance->sampler_template.create_info, nullptr, &instance->sampler_),
           "vkCreateSampler(device_, &create_info, nullptr, &sampler_)");
  return instance;
}

}  // namespace velmora::foundation
