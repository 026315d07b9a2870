#pragma once

#include <memory>
#include <utility>

#include "foundation/allocated_resources.hpp"
#include "foundation/resource_instance.hpp"

namespace velmora::foundation {

// The scene's top-level acceleration structure as a pass resource; always named "TLAS".
// The render engine points `acceleration_structure` at the scene's current
// structure before each frame records: it is null while the scene has none and
// changes when a rebuild replaces it, so a pass compares it every frame.
class AccelerationStructureInstance final : public ResourceInstance {
 public:
  explicit AccelerationStructureInstance(std::shared_ptr<AccelerationStructure> structure)
      : ResourceInstance("TLAS"), acceleration_structure(std::move(structure)) {}

  void accept(ResourceVisitor& visitor, ResourceUsage usage, VkShaderStageFlags stages,
              VkDescriptorType type) override {
    visitor.visit(*this, usage, stages, type);
  }

  std::shared_ptr<AccelerationStructure> acceleration_structure;
};

}  // namespace velmora::foundation
