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
#include "graphics/render/pass_providers.hpp"

namespace velmora::graphics {

// Draws the scene's meshlets with task and mesh shaders into the deferred
// G-buffer ("G Buffer 1" to "G Buffer 3" and "G Buffer Depth"), with the
// materials and their textures, in one indirect draw whose workgroup counts
// the task submission pass wrote.
class MeshletPass final : public PipelinePass {
 public:
  // The seven geometry buffers are those of bindings 2.0 to 2.6, in binding order.
  MeshletPass(std::shared_ptr<foundation::BufferInstance> camera, std::shared_ptr<foundation::BufferInstance> materials,
              std::shared_ptr<foundation::ImageArrayInstance> pbr_textures,
              std::shared_ptr<foundation::BufferInstance> positions,
              std::shared_ptr<foundation::BufferInstance> vertex_data,
              std::shared_ptr<foundation::BufferInstance> meshlets,
              std::shared_ptr<foundation::BufferInstance> meshlet_vertices,
              std::shared_ptr<foundation::BufferInstance> meshlet_triangles,
              std::shared_ptr<foundation::BufferInstance> task_commands,
              std::shared_ptr<foundation::BufferInstance> mesh_draws,
              std::shared_ptr<foundation::BufferInstance> group_count,
              std::shared_ptr<foundation::ImageInstance> gbuffer1, std::shared_ptr<foundation::ImageInstance> gbuffer2,
              std::shared_ptr<foundation::ImageInstance> gbuffer3,
              std::shared_ptr<foundation::ImageInstance> gbuffer_depth, foundation::IGpu* gpu,
              DepthOrderProvider depth_order_provider);

  void execute(VkCommandBuffer cmd) override;

 private:
  // The frame camera's depth order, which the depth's clear value and test follow.
  DepthOrderProvider depth_order_provider_;
};

}  // namespace velmora::graphics
