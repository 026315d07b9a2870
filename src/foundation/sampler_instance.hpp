#pragma once

#include <volk.h>

#include <memory>

#include "foundation/resource_instance.hpp"
#include "foundation/sampler_template.hpp"

namespace velmora::foundation {

// A made sampler; owned uniquely. Its owner calls `destroy` before the device goes.
class SamplerInstance final : public ResourceInstance {
 public:
  SamplerInstance(SamplerTemplate&& sampler_template_in, VkDevice device);

  // Samplers take no part in barriers or descriptor arrays.
  void accept(ResourceVisitor&, ResourceUsage, VkShaderStageFlags, VkDescriptorType) override {}

  // Destroys the sampler once; later calls do nothing.
  void destroy();

  SamplerTemplate sampler_template;
  VkSampler sampler_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
};

// The only way sampler instances are made; a failed creation throws through vk_check.
std::unique_ptr<SamplerInstance> make_sampler_instance(SamplerTemplate&& sampler_template, VkDevice device);

}  // namespace velmora::foundation
