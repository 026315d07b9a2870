/*
 * Declares the double-dispatch interface for resources: an instance's accept can call the visit
 * overload for its own type, passing on usage, stages and descriptor type.
 */
#pragma once

#include <volk.h>

#include "foundation/resource_template.hpp"

namespace velmora::foundation {

// Forward declarations suffice for references, and they avoid an include cycle, since
// resource_instance.hpp includes this header.
class AccelerationStructureInstance;
class ImageArrayInstance;
class ImageInstance;
class BufferInstance;

// Gives each kind of instance its own treatment without type tests.
class ResourceVisitor {
 public:
  // The overloads are pure, so a kind added here must be handled by every concrete visitor before
  // it compiles.
  virtual void visit(AccelerationStructureInstance& instance, ResourceUsage usage, VkShaderStageFlags stages,
                     VkDescriptorType type) = 0;
  virtual void visit(ImageArrayInstance& instance, ResourceUsage usage, VkShaderStageFlags stages,
                     VkDescriptorType type) = 0;
  virtual void visit(ImageInstance& instance, ResourceUsage usage, VkShaderStageFlags stages,
                     VkDescriptorType type) = 0;
  virtual void visit(BufferInstance& instance, ResourceUsage usage, VkShaderStageFlags stages,
                     VkDescriptorType type) = 0;
  virtual ~ResourceVisitor() = default;
};

}  // namespace velmora::foundation
