#pragma once

#include <volk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"

namespace velmora::graphics {

// Draws the scene's meshlets depth only into "Shadow Map", through the view
// and projection of the first directional light, in one indirect draw whose
// workgroup counts the shadow chain's task submission pass wrote, one for
// each list of task commands: the main list through a pipeline of task and
// mesh shaders alone, the alpha-masked casters through one whose fragment
// shader cuts them out by their materials' base colour, as in the G-buffer.
class MeshletDirectionalDepthPass final : public PipelinePass {
 public:
  // The seven geometry buffers are those of bindings 2.0 to 2.6, in binding order.
  MeshletDirectionalDepthPass(std::shared_ptr<foundation::BufferInstance> camera,
                              std::shared_ptr<foundation::BufferInstance> light_view_projections,
                              std::shared_ptr<foundation::BufferInstance> directional_lights,
                              std::shared_ptr<foundation::BufferInstance> point_lights,
                              std::shared_ptr<foundation::BufferInstance> materials,
                              std::shared_ptr<foundation::ImageArrayInstance> pbr_textures,
                              std::shared_ptr<foundation::BufferInstance> positions,
                              std::shared_ptr<foundation::BufferInstance> vertex_data,
                              std::shared_ptr<foundation::BufferInstance> meshlets,
                              std::shared_ptr<foundation::BufferInstance> meshlet_vertices,
                              std::shared_ptr<foundation::BufferInstance> meshlet_triangles,
                              std::shared_ptr<foundation::BufferInstance> task_commands,
                              std::shared_ptr<foundation::BufferInstance> mesh_draws,
                              std::shared_ptr<foundation::BufferInstance> group_count,
                              std::shared_ptr<foundation::ImageInstance> shadow_map, foundation::IGpu* gpu);

  void execute(VkCommandBuffer cmd) override;
  void cleanup() override;

  // The pass's own pipeline, pass_pipeline().pipeline(), draws the main list.
  VkPipeline masked_pipeline() const { return masked_pipeline_; }

 private:
  VkDevice device_ = VK_NULL_HANDLE;
  VkPipeline masked_pipeline_ = VK_NULL_HANDLE;
};

}  // namespace velmora::graphics
