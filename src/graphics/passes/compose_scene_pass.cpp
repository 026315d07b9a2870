/*
 * Sets up and records a compute pass that reads two images and writes a third, with all three
 * bound as storage images. The constructor declares the bindings and builds the pipeline from
 * them; execute binds that pipeline and dispatches.
 */
#include "graphics/passes/compose_scene_pass.hpp"

#include "graphics/passes/compute_pass_setup.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

ComposeScenePass::ComposeScenePass(std::shared_ptr<foundation::ImageInstance> scene_lit,
                                   std::shared_ptr<foundation::ImageInstance> scene_skybox,
                                   std::shared_ptr<foundation::ImageInstance> scene_composed, foundation::IGpu* gpu)
    : PipelinePass("Compose Scene Pass", gpu) {
  PassBindings bindings;
  bindings
      .add_image_binding(0, 0, scene_lit, VK_NULL_HANDLE, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 1, scene_skybox, VK_NULL_HANDLE, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 2, scene_composed, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT);
  // Stored before the build, which reads the member; the local is moved from after this line.
  bindings_ = std::move(bindings);

  build_compute_pipeline(pass_pipeline_, bindings_, "compose_image.comp.spv");
}

void ComposeScenePass::execute(VkCommandBuffer cmd) {
  bind_compute_pass(cmd, pass_pipeline_);
  // Set 0, binding 2 must stay the written image declared above, since its extent sizes the
  // dispatch.
  dispatch_per_pixel(cmd, output_image(bindings_, 0, 2));
}

}  // namespace velmora::graphics
