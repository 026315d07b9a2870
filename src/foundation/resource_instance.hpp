#pragma once

#include <volk.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "foundation/resource_visitor.hpp"

namespace velmora::foundation {

// A resource that exists. Destructors of instances free host memory only; the
// Vulkan objects are released by whoever made them.
class ResourceInstance {
 public:
  static constexpr uint64_t kNoHandle = std::numeric_limits<uint64_t>::max();

  virtual void accept(ResourceVisitor& visitor, ResourceUsage usage, VkShaderStageFlags stages,
                      VkDescriptorType type) = 0;
  virtual ~ResourceInstance() = default;

  uint64_t handle = kNoHandle;  // given by the frame graph's registry
  std::string name;

 protected:
  explicit ResourceInstance(std::string instance_name) : name(std::move(instance_name)) {}
  ResourceInstance(const ResourceInstance&) = delete;
  ResourceInstance& operator=(const ResourceInstance&) = delete;
};

}  // namespace velmora::foundation
