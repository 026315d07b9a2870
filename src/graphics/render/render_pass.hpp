#pragma once

#include <volk.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/descriptor_buffer_instance.hpp"
#include "foundation/non_copyable.hpp"
#include "foundation/resource_binding.hpp"

namespace velmora::graphics {

// The base of every render pass. A pass declares its bindings in its
// constructor (PassBindings), builds its PassPipeline from them, and records
// itself in execute, which the frame graph calls once per frame.
class RenderPass : foundation::Moveable<RenderPass> {
 public:
  // Prints "Compiling Render Pass: <name>".
  explicit RenderPass(std::string name);

  // The pass's image (attachments included), buffer and acceleration-structure
  // bindings with that usage, in that order.
  virtual std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) = 0;
  virtual std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() = 0;
  virtual void execute(VkCommandBuffer cmd) = 0;
  virtual ~RenderPass() = default;
  // Destroys the pass's Vulkan objects before the device goes; the device must be idle.
  virtual void cleanup() = 0;

  const std::string& name() const { return name_; }

 protected:
  std::string name_;
};

// Work groups of a compute pass that covers its output image in 16 by 16 pixel tiles.
std::array<uint32_t, 3> per_pixel_dispatch(const VkExtent3D& extent);

}  // namespace velmora::graphics
