/*
 * Orders render passes by the resources they share and records them into one command buffer.
 * Resources are registered first, each getting an edge under its handle, and passes are added as
 * nodes. Then compile links nodes and edges and sorts the nodes, execute records them in that
 * order, and cleanup ends the graph's use. Since compile appends to the link lists without
 * emptying them, it is meant to run once, after the last add_pass.
 */
#include "graphics/render/frame_graph.hpp"

#include <fmt/core.h>

#include <deque>
#include <stdexcept>

#include "graphics/gpu/memory_barrier.hpp"

namespace velmora::graphics {

using foundation::ResourceInstance;
using foundation::ResourceUsage;

namespace {

// All 64 bits set: the handle value that register_resource rejects as invalid.
constexpr uint64_t kNoHandle = ~uint64_t{0};
// Capacity only. A graph with more passes still works, as the vector grows.
constexpr size_t kReservedNodes = 25;

// Everything the passes' shaders read from host-written buffers.
constexpr VkPipelineStageFlags2 kShaderStages =
    VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
    VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TASK_SHADER_BIT_EXT |
    VK_PIPELINE_STAGE_2_MESH_SHADER_BIT_EXT;
constexpr VkAccessFlags2 kShaderReads = VK_ACCESS_2_UNIFORM_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT;

}  // namespace

FrameGraph::FrameGraph(foundation::IResourceAllocator* resource_allocator) : resource_allocator_(resource_allocator) {
  nodes.reserve(kReservedNodes);
}

// Gives the resource its handle through the registry and creates the one edge that compile later
// finds by that handle. The returned pointer is the registry's, whose handle was checked, so
// passes should bind that one. A handle that already has an edge makes the insertion fail and
// throws.
std::shared_ptr<ResourceInstance> FrameGraph::register_resource(const std::shared_ptr<ResourceInstance>& instance,
                                                                uint32_t is_external) {
  const auto registered = registry.add_resource(instance);
  if (!registered) throw std::runtime_error("Failed to add resource to the registry!");
  if (registered->handle == kNoHandle) throw std::runtime_error("Invalid resource handle!");
  auto edge = std::make_shared<FrameGraphEdge>();
  edge->resource = registered;
  edge->is_external = is_external;
  if (!edges.emplace(registered->handle, edge).second) {
    throw std::runtime_error("Failed to insert edge into edges map!");
  }
  return edge->resource;
}

// The only overload that lets the caller choose is_external. With 0 the image orders the passes
// that write and read it; any other value leaves it out of the sort.
std::shared_ptr<foundation::ImageInstance> FrameGraph::add_resource(foundation::ImageTemplate&& image_template,
                                                                    uint32_t is_external) {
  auto image = resource_allocator_->create_image(std::move(image_template));
  return std::static_pointer_cast<foundation::ImageInstance>(register_resource(image, is_external));
}

std::shared_ptr<foundation::BufferInstance> FrameGraph::add_resource(
    const std::shared_ptr<foundation::BufferInstance>& buffer) {
  if (!buffer) throw std::runtime_error("Resource instance cannot be null!");
  // Registered as external, like image arrays and acceleration structures, so a buffer never makes
  // one pass wait for another in the sort. Passes that share only buffers depend on the order of
  // add_pass and on their image links.
  return std::static_pointer_cast<foundation::BufferInstance>(register_resource(buffer, 1));
}

std::shared_ptr<foundation::ImageArrayInstance> FrameGraph::add_resource(
    const std::shared_ptr<foundation::ImageArrayInstance>& array) {
  if (!array) throw std::runtime_error("Resource instance cannot be null!");
  return std::static_pointer_cast<foundation::ImageArrayInstance>(register_resource(array, 1));
}

std::shared_ptr<foundation::AccelerationStructureInstance> FrameGraph::add_resource(
    const std::shared_ptr<foundation::AccelerationStructure>& structure) {
  auto instance = std::make_shared<foundation::AccelerationStructureInstance>(structure);
  return std::static_pointer_cast<foundation::AccelerationStructureInstance>(register_resource(instance, 1));
}

void FrameGraph::add_pass(std::shared_ptr<RenderPass>&& pass) {
  auto node = std::make_shared<FrameGraphNode>();
  node->render_pass = std::move(pass);
  nodes.push_back(std::move(node));
}

void FrameGraph::compile() {
  for (const auto& node : nodes) {
    // A resource bound twice by one pass is entered twice.
    for (const auto& binding : node->render_pass->get_resources(ResourceUsage::Read)) {
      // Throws when a pass binds a resource that was never registered with this graph.
      const auto& edge = edges.at(binding.resource->handle);
      edge->readers.push_back(node);
      node->inputs.push_back(edge);
    }
    for (const auto& binding : node->render_pass->get_resources(ResourceUsage::Write)) {
      const auto& edge = edges.at(binding.resource->handle);
      edge->writers.push_back(node);
      node->outputs.push_back(edge);
    }
  }
  topological_sort();
}

void FrameGraph::topological_sort() {
  // Kahn's algorithm. Only internal resources order passes; a reader is
  // released by the first writer taken, and later writers only lower its
  // count further without queuing it again.
  std::unordered_map<const FrameGraphNode*, int> in_degree;
  for (const auto& node : nodes) {
    int degree = 0;
    // Counts bindings, not distinct resources. A pass that binds one internal image twice starts
    // at 2, and since it also stands twice among that edge's readers, a single writer brings it
    // back to 0.
    for (const auto& edge : node->inputs) degree += edge->is_external == 0 ? 1 : 0;
    in_degree[node.get()] = degree;
  }

  std::deque<std::shared_ptr<FrameGraphNode>> queue;
  // Seeding in insertion order and taking from the front keeps passes without internal inputs in
  // the order in which they were added.
  for (const auto& node : nodes) {
    if (in_degree[node.get()] == 0) queue.push_back(node);
  }

  std::vector<std::shared_ptr<FrameGraphNode>> result;
  while (!queue.empty()) {
    auto node = queue.front();
    queue.pop_front();
    result.push_back(node);
    for (const auto& edge : node->outputs) {
      if (edge->is_external != 0) continue;
      for (const auto& reader : edge->readers) {
        if (--in_degree[reader.get()] == 0) queue.push_back(reader);
      }
    }
  }
  // A pass that never reached zero is missing from the result. Besides a true cycle, this happens
  // when an internal resource is read but no pass writes it, or when its only writer is the reader
  // itself.
  if (result.size() < nodes.size()) {
    throw std::runtime_error("Cycle detected in the graph! Topological sorting is not possible.");
  }

  sorted_nodes = std::move(result);
  fmt::print("Sorted Nodes:\n");
  for (const auto& node : sorted_nodes) fmt::print("{}\n", node->render_pass->name());
}

void FrameGraph::execute(VkCommandBuffer cmd) {
  // Host writes into mapped buffers before the frame become visible to every shader stage.
  record_memory_barrier(cmd, VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_WRITE_BIT, kShaderStages, kShaderReads);

  for (const auto& node : sorted_nodes) {
    synchronization_manager_.synchronize_resources(node, cmd);

    VkDebugUtilsLabelEXT label{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
    label.pLabelName = node->render_pass->name().c_str();
    label.color[0] = 0.0f;
    label.color[1] = 1.0f;
    label.color[2] = 0.0f;
    label.color[3] = 1.0f;
    vkCmdBeginDebugUtilsLabelEXT(cmd, &label);
    // Full barriers on both sides of the pass separate its work from its neighbours', whatever the
    // sort knows about their shared buffers.
    record_full_barrier(cmd);
    node->render_pass->execute(cmd);
    record_full_barrier(cmd);
    vkCmdEndDebugUtilsLabelEXT(cmd);
  }

  // The opening barrier in reverse: this frame's shader reads are ordered before later host
  // writes.
  record_memory_barrier(cmd, kShaderStages, kShaderReads, VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_WRITE_BIT);
}

void FrameGraph::cleanup() {
  // Passes release their own objects first, while the graph is still linked. The sorted list keeps
  // its entries, so execute must not be called after this.
  for (const auto& node : nodes) node->render_pass->cleanup();
  // Nodes and edges hold each other: clear the lists so both can be freed.
  for (const auto& node : nodes) {
    node->inputs.clear();
    node->outputs.clear();
  }
  for (const auto& [handle, edge] : edges) {
    edge->readers.clear();
    edge->writers.clear();
  }
}

}  // namespace velmora::graphics
