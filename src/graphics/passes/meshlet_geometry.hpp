#pragma once

// What the two meshlet passes share: the geometry bindings of set 2, the
// pipeline state, the push block and the recording of the one indirect draw.

#include <volk.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/buffer_instance.hpp"
#include "graphics/gpu/graphics_pipeline_builder.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"

namespace velmora::graphics {

// Twin of MeshletPush in shaders/include/meshlet_geometry.glsl.
struct MeshletPushConstants {
  uint32_t shadow_view = 0;  // 0: camera into the G-buffer, 1: directional light into the shadow map
  uint32_t zero[3] = {0, 0, 0};
};
static_assert(sizeof(MeshletPushConstants) == 16);

// The scene geometry as both passes read it, in the shared binding numbers.
struct MeshletGeometryBuffers {
  std::shared_ptr<foundation::BufferInstance> positions;
  std::shared_ptr<foundation::BufferInstance> vertex_data;
  std::shared_ptr<foundation::BufferInstance> meshlets;
  std::shared_ptr<foundation::BufferInstance> meshlet_vertices;
  std::shared_ptr<foundation::BufferInstance> meshlet_triangles;
  std::shared_ptr<foundation::BufferInstance> task_commands;
  std::shared_ptr<foundation::BufferInstance> mesh_draws;
  std::shared_ptr<foundation::BufferInstance> group_count;
};

inline constexpr uint32_t kGeometrySet = 2;
inline constexpr uint32_t kGroupCountBinding = 8;

// Set 2, bindings 0 to 6 (task and mesh stages) and 8 (task stage), all read.
PassBindings& add_geometry_bindings(PassBindings& bindings, const MeshletGeometryBuffers& buffers);

// Triangle lists without vertex input, no culling, depth test and write with
// less-or-equal, one sample, opaque writes to each colour attachment, and the
// rendering formats of the bindings' attachments.
void configure_meshlet_pipeline(GraphicsPipelineBuilder& builder, const PassBindings& bindings);

// Loads the three shaders, makes the pipeline layout and the graphics pipeline.
void build_meshlet_pipeline(PassPipeline& pipeline, const PassBindings& bindings, const char* task_shader,
                            const char* mesh_shader, const char* fragment_shader);

// Clears and begins rendering on the attachments, binds, pushes the block and
// draws the mesh tasks whose counts "Group Count Storage Buffer" holds.
void record_meshlet_draw(VkCommandBuffer cmd, PassPipeline& pipeline, const PassBindings& bindings,
                         const std::optional<VkClearValue>& colour_clear, MeshletPushConstants push);

}  // namespace velmora::graphics
