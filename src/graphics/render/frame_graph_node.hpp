#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/resource_instance.hpp"
#include "graphics/render/render_pass.hpp"

namespace velmora::graphics {

struct FrameGraphNode;

// One registered resource and the passes that write and read it, in node insertion order.
struct FrameGraphEdge {
  std::shared_ptr<foundation::ResourceInstance> resource;
  std::vector<std::shared_ptr<FrameGraphNode>> writers;
  std::vector<std::shared_ptr<FrameGraphNode>> readers;
  uint32_t is_external = 0;  // 1: made outside the graph; such edges never order passes
};

// One pass and the edges of its read and write bindings, in binding-list order.
struct FrameGraphNode {
  std::shared_ptr<RenderPass> render_pass;
  std::vector<std::shared_ptr<FrameGraphEdge>> inputs;
  std::vector<std::shared_ptr<FrameGraphEdge>> outputs;
};

}  // namespace velmora::graphics
