#pragma once

// The two passes that open the GPU-driven geometry chains: each clears the
// draw command count on the device, then culls the frame's mesh draws, 64 a
// workgroup, into task commands for the meshlet passes (one command per run of
// up to 64 meshlets of a kept draw). The shadow chain's pass also reads the
// materials, to keep alpha-masked casters in a list of their own.

#include <volk.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "graphics/passes/pipeline_pass.hpp"
#include "graphics/render/pass_providers.hpp"

namespace velmora::graphics {

// Twin of DrawCullPush in shaders/include/draw_cull.glsl.
struct DrawCullPushConstants {
  uint32_t draw_count = 0;
  uint32_t zero[3] = {0, 0, 0};
};
static_assert(sizeof(DrawCullPushConstants) == 16);

// What both culling passes are: bindings 0.0 camera (read), 0.1 materials
// (read, the shadow chain's only), 1.5 task commands (write), 1.6 mesh draws
// (read) and 1.7 draw command count (write), the 16-byte push block, and the
// recording.
class DrawCullPassBase : public PipelinePass {
 public:
  // Clears the count between two full memory barriers, then dispatches
  // ((n + 63) / 64, 1, 1) workgroups for the provider's n draws, n capped at
  // what the mesh-draw buffer holds (at most 4096).
  void execute(VkCommandBuffer cmd) override;


 protected:
  // `materials`, when given, is read at 0.1.
  DrawCullPassBase(std::string name, const char* shader_file, const std::shared_ptr<foundation::BufferInstance>& camera,
                   const std::shared_ptr<foundation::BufferInstance>& materials,
                   const std::shared_ptr<foundation::BufferInstance>& task_commands,
                   const std::shared_ptr<foundation::BufferInstance>& mesh_draws,
                   const std::shared_ptr<foundation::BufferInstance>& draw_count, foundation::IGpu* gpu,
                   MeshDrawCountProvider mesh_draw_count_provider);

 private:
  MeshDrawCountProvider mesh_draw_count_provider_;
};

// Opens the shadow chain: keeps every draw, since casters outside the
// camera's view still throw shadows into the shadow map, the alpha-masked
// ones (by their material, read at 0.1) in the masked list.
class DrawCullDirectionalDepthPass final : public DrawCullPassBase {
 public:
  DrawCullDirectionalDepthPass(const std::shared_ptr<foundation::BufferInstance>& camera,
                               const std::shared_ptr<foundation::BufferInstance>& materials,
                               const std::shared_ptr<foundation::BufferInstance>& task_commands,
                               const std::shared_ptr<foundation::BufferInstance>& mesh_draws,
                               const std::shared_ptr<foundation::BufferInstance>& draw_count, foundation::IGpu* gpu,
                               MeshDrawCountProvider mesh_draw_count_provider);
};

// Opens the camera chain: keeps the draws whose world-space bounding sphere
// meets the culling frustum of the camera record.
class DrawCullPass final : public DrawCullPassBase {
 public:
  DrawCullPass(const std::shared_ptr<foundation::BufferInstance>& camera,
               const std::shared_ptr<foundation::BufferInstance>& task_commands,
               const std::shared_ptr<foundation::BufferInstance>& mesh_draws,
               const std::shared_ptr<foundation::BufferInstance>& draw_count, foundation::IGpu* gpu,
               MeshDrawCountProvider mesh_draw_count_provider);
};

}  // namespace velmora::graphics
