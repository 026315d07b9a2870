#pragma once

// What the two meshlet passes share: the geometry bindings of set 2, the
// pipeline state, the push block and the recording of the one indirect draw.

#include <volk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/buffer_instance.hpp"
#include "foundation/camera_depth.hpp"
#include "foundation/gpu_records.hpp"
#include "foundation/i_gpu.hpp"
#include "graphics/gpu/graphics_pipeline_builder.hpp"
#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/pass_bindings.hpp"

namespace velmora::graphics {

// Twin of MeshletPush in shaders/include/meshlet_geometry.glsl.
struct MeshletPushConstants {
  uint32_t shadow_view = 0;  // 0: camera into the G-buffer, 1: directional light into the shadow map
  uint32_t draw_list = foundation::kMainList;  // the list of task commands drawn
  uint32_t zero[2] = {0, 0};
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

// Which way a pass's depth runs (foundation/camera_depth.hpp): the camera's
// by its projection, the shadow map's from 0 nearest the light.
using foundation::DepthOrder;

// Triangle lists without vertex input, no culling, depth test and write that
// keep the nearest, one sample, opaque writes to each colour attachment, and
// the rendering formats of the bindings' attachments. The compare operation
// is dynamic state, set by begin_meshlet_rendering for the depth order the
// pass records with.
void configure_meshlet_pipeline(GraphicsPipelineBuilder& builder, const PassBindings& bindings);

// Loads the shaders, makes the pipeline layout and the graphics pipeline;
// without a fragment shader the pipeline has the task and mesh stages only.
void build_meshlet_pipeline(PassPipeline& pipeline, const PassBindings& bindings, const char* task_shader,
                            const char* mesh_shader, const char* fragment_shader);

// Another pipeline on the layout of `pipeline` (already made), from its own
// three shaders, named "<name> - <label> Graphics Pipeline". The caller owns it.
VkPipeline build_meshlet_pipeline_variant(foundation::IGpu* gpu, const PassPipeline& pipeline,
                                          const PassBindings& bindings, const std::string& name,
                                          const std::string& label, const char* task_shader, const char* mesh_shader,
                                          const char* fragment_shader);

// Clears the attachments (depth to its farthest under `order`), begins
// rendering on them, sets the depth test that keeps the nearest under `order`
// and binds the descriptor buffers.
void begin_meshlet_rendering(VkCommandBuffer cmd, PassPipeline& pipeline, const PassBindings& bindings,
                             DepthOrder order, const std::optional<VkClearValue>& colour_clear);
// Binds `graphics_pipeline` (made on the layout of `pipeline`), pushes the
// block and draws the mesh tasks of the push block's list, whose counts
// "Group Count Storage Buffer" holds.
void draw_meshlet_list(VkCommandBuffer cmd, const PassPipeline& pipeline, VkPipeline graphics_pipeline,
                       const PassBindings& bindings, MeshletPushConstants push);

// One list through the pass's pipeline: begin_meshlet_rendering, draw_meshlet_list, end.
void record_meshlet_draw(VkCommandBuffer cmd, PassPipeline& pipeline, const PassBindings& bindings, DepthOrder order,
                         const std::optional<VkClearValue>& colour_clear, MeshletPushConstants push);

}  // namespace velmora::graphics
