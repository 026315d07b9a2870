#pragma once

#include <volk.h>

#include <memory>
#include <vector>

#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/image_instance.hpp"
#include "foundation/resource_visitor.hpp"
#include "graphics/render/frame_graph_node.hpp"

namespace velmora::graphics {

// Derives the barrier batch of a pass from its bindings and the state its
// resources were last left in, and records the new state on the resources.
class SynchronizationManager {
 public:
  // Collects one barrier per visited image or buffer, updating its tracked
  // state at once, so a resource bound twice gets two barriers.
  class SynchronizationVisitor final : public foundation::ResourceVisitor {
   public:
    explicit SynchronizationVisitor(VkCommandBuffer command_buffer) : cmd(command_buffer) {}

    void visit(foundation::AccelerationStructureInstance& instance, foundation::ResourceUsage usage,
               VkShaderStageFlags stages, VkDescriptorType type) override;
    void visit(foundation::ImageArrayInstance& instance, foundation::ResourceUsage usage, VkShaderStageFlags stages,
               VkDescriptorType type) override;
    void visit(foundation::ImageInstance& instance, foundation::ResourceUsage usage, VkShaderStageFlags stages,
               VkDescriptorType type) override;
    void visit(foundation::BufferInstance& instance, foundation::ResourceUsage usage, VkShaderStageFlags stages,
               VkDescriptorType type) override;

    VkCommandBuffer cmd;
    std::vector<VkImageMemoryBarrier2> image_barriers;
    std::vector<VkBufferMemoryBarrier2> buffer_barriers;
  };

  // Records one vkCmdPipelineBarrier2 for the node's pass, also when it holds no barrier.
  void synchronize_resources(const std::shared_ptr<FrameGraphNode>& node, VkCommandBuffer cmd);
};

}  // namespace velmora::graphics
