#include "graphics/passes/compose_scene_pass.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

ComposeScenePass::ComposeScenePass(std::shared_ptr<foundation::ImageInstance> scene_lit,
                                   std::shared_ptr<foundation::ImageInstance> scene_skybox,
                                   std::shared_ptr<foundation::ImageInstance> scene_composed, foundation::IGpu* gpu)
    : RenderPass("Compose Scene Pass"), pass_pipeline_(gpu, name_) {
  PassBindings bindings;
  bindings
      .add_image_binding(0, 0, scene_lit, VK_NULL_HANDLE, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 1, scene_skybox, VK_NULL_HANDLE, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 2, scene_composed, VK_NULL_HANDLE, ResourceUsage::Write,
                         VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT);
  bindings_ = std::move(bindings);

  pass_pipeline_.set_bind_point(VK_PIPELINE_BIND_POINT_COMPUTE);
  pass_pipeline_.create_descriptor_buffers(bindings_.image_bindings, bindings_.buffer_bindings,
                                           bindings_.image_array_bindings, bindings_.acceleration_structure_bindings);
  pass_pipeline_.add_shader("compose_image.comp.spv", VK_SHADER_STAGE_COMPUTE_BIT);
  pass_pipeline_.create_pipeline_layout(bindings_.push_constant_range);
  pass_pipeline_.create_compute_pipeline();
}

void ComposeScenePass::execute(VkCommandBuffer cmd) {
  pass_pipeline_.bind_descriptors(cmd, VK_PIPELINE_BIND_POINT_COMPUTE);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pass_pipeline_.pipeline());
  const auto& output = static_cast<const foundation::ImageInstance&>(*bindings_.find_image_binding(0, 2).resource);
  const auto groups = per_pixel_dispatch(output.extent);
  vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
}

}  // namespace velmora::graphics
