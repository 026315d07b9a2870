/*
 * Renders a depth-only shadow map from meshlets, with two indirect draws inside one rendering
 * scope. The constructor declares the bindings, builds the main pipeline, and then a masked
 * variant over the same layout. execute() opens rendering and binds the descriptors once, then
 * draws each list of task commands with its own pipeline. The masked pipeline belongs to this
 * class, which destroys it in cleanup() before the base class releases the rest.
 */
#include "graphics/passes/meshlet_directional_depth_pass.hpp"

#include "graphics/passes/meshlet_geometry.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

MeshletDirectionalDepthPass::MeshletDirectionalDepthPass(
    std::shared_ptr<foundation::BufferInstance> camera,
    std::shared_ptr<foundation::BufferInstance> light_view_projections,
    std::shared_ptr<foundation::BufferInstance> directional_lights,
    std::shared_ptr<foundation::BufferInstance> point_lights, std::shared_ptr<foundation::BufferInstance> materials,
    std::shared_ptr<foundation::ImageArrayInstance> pbr_textures, std::shared_ptr<foundation::BufferInstance> positions,
    std::shared_ptr<foundation::BufferInstance> vertex_data, std::shared_ptr<foundation::BufferInstance> meshlets,
    std::shared_ptr<foundation::BufferInstance> meshlet_vertices,
    std::shared_ptr<foundation::BufferInstance> meshlet_triangles,
    std::shared_ptr<foundation::BufferInstance> task_commands, std::shared_ptr<foundation::BufferInstance> mesh_draws,
    std::shared_ptr<foundation::BufferInstance> group_count, std::shared_ptr<foundation::ImageInstance> shadow_map,
    foundation::IGpu* gpu)
    : PipelinePass("Meshlet Directional Depth Pass", gpu) {
  constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  PassBindings bindings;
  // The fragment stage appears in these flags for the masked pipeline alone. The main pipeline has
  // no such stage but shares the layout, so the flags have to cover both.
  bindings
      .add_buffer_binding(0, 0, camera, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                          VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT)
      .add_buffer_binding(1, 0, light_view_projections, ResourceUsage::Read, kStorage, VK_SHADER_STAGE_MESH_BIT_EXT)
      .add_buffer_binding(1, 1, directional_lights, ResourceUsage::Read, kStorage, VK_SHADER_STAGE_MESH_BIT_EXT)
      .add_buffer_binding(1, 2, point_lights, ResourceUsage::Read, kStorage, VK_SHADER_STAGE_MESH_BIT_EXT)
      // The masked casters' cut-off reads the G-buffer pass's materials and images, at its numbers.
      .add_image_array_binding(1, 3, pbr_textures, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               VK_SHADER_STAGE_FRAGMENT_BIT)
      .add_buffer_binding(1, 4, materials, ResourceUsage::Read, kStorage,
                          VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT);
  // The eight buffers are given by position and share one type, so swapping two of them would
  // still compile and would bind the wrong data.
  add_geometry_bindings(bindings, {positions, vertex_data, meshlets, meshlet_vertices, meshlet_triangles,
                                   task_commands, mesh_draws, group_count});
  // The fragment stage is left out, so a fragment shader here cannot read the push block.
  // draw_meshlet_list() pushes with these same flags.
  bindings.push_constant_range = {VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT, 0,
                                  sizeof(MeshletPushConstants)};
  // The attachment has to be in the table before the pipelines are built, because they take their
  // depth format from it.
  bindings.add_attachment(shadow_map, 0);
  bindings_ = std::move(bindings);

  // Most casters have no cut-outs: their pipeline has no fragment shader, so
  // that nothing stands between the rasteriser and the early depth test.
  build_meshlet_pipeline(pass_pipeline_, bindings_, "geometry_depth.task.spv", "geometry_depth.mesh.spv", nullptr);
  masked_pipeline_ =
      build_meshlet_pipeline_variant(gpu, pass_pipeline_, bindings_, name_, "Masked", "geometry_depth.task.spv",
                                     "geometry_depth_masked.mesh.spv", "geometry_depth.frag.spv");
  device_ = gpu->getDevice();
}

void MeshletDirectionalDepthPass::execute(VkCommandBuffer cmd) {
  // Depth only, from 0 nearest the light: no colour clear value, since there is no colour attachment.
  begin_meshlet_rendering(cmd, pass_pipeline_, bindings_, DepthOrder::NearestLowest, std::nullopt);
  // The list number does two jobs: it reaches the shaders in the push block, and it picks the
  // record of workgroup counts that the indirect draw reads.
  draw_meshlet_list(cmd, pass_pipeline_, pass_pipeline_.pipeline(), bindings_,
                    MeshletPushConstants{1, foundation::kMainList, {0, 0}});
  // The descriptors and the depth compare operation set at the start still hold, so only the
  // pipeline and the push block change. The masked casters are tested against the depth that the
  // main list has just written.
  draw_meshlet_list(cmd, pass_pipeline_, masked_pipeline_, bindings_,
                    MeshletPushConstants{1, foundation::kMaskedList, {0, 0}});
  vkCmdEndRendering(cmd);
}

void MeshletDirectionalDepthPass::cleanup() {
  // pass_pipeline_ does not know this handle, so it is destroyed here, through the device kept by
  // the constructor. Clearing it afterwards allows a second call.
  if (masked_pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(device_, masked_pipeline_, nullptr);
  masked_pipeline_ = VK_NULL_HANDLE;
  PipelinePass::cleanup();
}

}  // namespace velmora::graphics
