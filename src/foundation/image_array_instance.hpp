#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/resource_instance.hpp"

namespace velmora::foundation {

struct Material;

// The material images bound as one descriptor array: five images a material,
// read from the current material list.
class ImageArrayInstance final : public ResourceInstance {
 public:
  using MaterialSource = std::function<std::vector<Material>()>;

  ImageArrayInstance(std::string array_name, MaterialSource source, uint64_t maximum_count)
      : ResourceInstance(std::move(array_name)), material_source(std::move(source)), max_count(maximum_count) {}

  void accept(ResourceVisitor& visitor, ResourceUsage usage, VkShaderStageFlags stages,
              VkDescriptorType type) override {
    visitor.visit(*this, usage, stages, type);
  }

  MaterialSource material_source;
  uint64_t max_count;
  uint64_t count = 0;  // materials last written into the array
};

}  // namespace velmora::foundation
