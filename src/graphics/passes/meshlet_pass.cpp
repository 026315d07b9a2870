/*
 * Declares what the camera's meshlet draw reads and writes, and records that draw. The constructor
 * fills one binding table, stores it in the base class and builds the pipeline from it, so the
 * frame graph, the pipeline and the recording work from the same declarations. Execution adds only
 * what is chosen per recording: the depth order, the colour clear and the push block.
 */
#include "graphics/passes/meshlet_pass.hpp"

#include <utility>

#include "graphics/passes/meshlet_geometry.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

MeshletPass::MeshletPass(std::shared_ptr<foundation::BufferInstance> camera,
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
                         std::shared_ptr<foundation::ImageInstance> gbuffer1,
                         std::shared_ptr<foundation::ImageInstance> gbuffer2,
                         std::shared_ptr<foundation::ImageInstance> gbuffer3,
                         std::shared_ptr<foundation::ImageInstance> gbuffer_depth, foundation::IGpu* gpu,
                         DepthOrderProvider depth_order_provider)
    : PipelinePass("Meshlet Pass", gpu), depth_order_provider_(std::move(depth_order_provider)) {
  PassBindings bindings;
  bindings
      .add_buffer_binding(0, 0, camera, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                          VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT)
      .add_image_array_binding(1, 3, pbr_textures, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               VK_SHADER_STAGE_FRAGMENT_BIT)
      .add_buffer_binding(1, 4, materials, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_FRAGMENT_BIT);
  // The braces fill MeshletGeometryBuffers by position, and its members share one type, so two
  // swapped arguments would still compile and bind the wrong buffers.
  add_geometry_bindings(bindings, {positions, vertex_data, meshlets, meshlet_vertices, meshlet_triangles,
                                   task_commands, mesh_draws, group_count});
  // The fragment stage is left out of the range, so the push block is for the task and mesh
  // shaders only.
  bindings.push_constant_range = {VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT, 0,
                                  sizeof(MeshletPushConstants)};
  bindings.add_attachment(gbuffer1, 0).add_attachment(gbuffer2, 1).add_attachment(gbuffer3, 2);
  bindings.add_attachment(gbuffer_depth, 0);
  // The move comes before the build because the build reads bindings_; the local table must not be
  // used after it.
  bindings_ = std::move(bindings);

  build_meshlet_pipeline(pass_pipeline_, bindings_, "geometry.task.spv", "geometry.mesh.spv",
                         "geometry_deferred.frag.spv");
}

void MeshletPass::execute(VkCommandBuffer cmd) {
  // The provider is asked at each recording, so a new depth order needs no new pipeline: the depth
  // clear and the compare operation both follow the returned value. The leading 0 in the push
  // block selects the camera view.
  record_meshlet_draw(cmd, pass_pipeline_, bindings_, depth_order_provider_(), VkClearValue{{{0.0f, 0.0f, 0.0f, 0.0f}}},
                      MeshletPushConstants{0, foundation::kMainList, {0, 0}});
}

}  // namespace velmora::graphics
