#pragma once

#include <volk.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/i_resource_allocator.hpp"
#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/render/frame_graph_node.hpp"
#include "graphics/render/render_pass.hpp"
#include "graphics/render/resource_registry.hpp"
#include "graphics/render/synchronization_manager.hpp"

namespace velmora::graphics {

// Everything a frame touches: the resources, the passes and the read and
// write edges between them. Filled at start-up, compiled once into a pass
// order, then recorded every frame with the barriers each pass needs.
class FrameGraph {
 public:
  explicit FrameGraph(foundation::IResourceAllocator* resource_allocator);

  // Makes the image through the allocator and registers it; 0 for render
  // targets, 1 for images whose contents come from outside the graph.
  std::shared_ptr<foundation::ImageInstance> add_resource(foundation::ImageTemplate&& image_template,
                                                          uint32_t is_external);
  // Existing resources, registered as external.
  std::shared_ptr<foundation::BufferInstance> add_resource(const std::shared_ptr<foundation::BufferInstance>& buffer);
  std::shared_ptr<foundation::ImageArrayInstance> add_resource(
      const std::shared_ptr<foundation::ImageArrayInstance>& array);
  std::shared_ptr<foundation::AccelerationStructureInstance> add_resource(
      const std::shared_ptr<foundation::AccelerationStructure>& structure);

  void add_pass(std::shared_ptr<RenderPass>&& pass);
  template <typename Pass, typename... Args>
  std::shared_ptr<Pass> add_pass(Args&&... args) {
    auto pass = std::make_shared<Pass>(std::forward<Args>(args)...);
    add_pass(std::shared_ptr<RenderPass>(pass));
    return pass;
  }

  // Builds every node's edges and sorts the nodes; prints the order.
  void compile();
  // Records the whole graph into a command buffer the caller has begun.
  void execute(VkCommandBuffer cmd);
  // Destroys the passes' Vulkan objects and breaks the node-edge cycles; the device must be idle.
  void cleanup();

  std::vector<std::shared_ptr<FrameGraphNode>> nodes;
  std::unordered_map<uint64_t, std::shared_ptr<FrameGraphEdge>> edges;
  std::vector<std::shared_ptr<FrameGraphNode>> sorted_nodes;
  ResourceRegistry registry;

 private:
  std::shared_ptr<foundation::ResourceInstance> register_resource(
      const std::shared_ptr<foundation::ResourceInstance>& instance, uint32_t is_external);
  void topological_sort();

  SynchronizationManager synchronization_manager_;
  foundation::IResourceAllocator* resource_allocator_;
};

}  // namespace velmora::graphics
