/*
 * Builds a compute pipeline from a test's setup and records one bind, push and dispatch sequence
 * for it. The constructor goes from bindings to descriptor buffers, shader, layout and pipeline.
 * The push constant bytes and the output image's extent are read anew at each execute.
 */
#include "support/compute_test_pass.hpp"

#include "foundation/image_instance.hpp"

namespace velmora::testing {

ComputeTestPass::ComputeTestPass(foundation::IGpu* gpu, Setup setup)
    : RenderPass(std::move(setup.name)),
      push_constants(std::move(setup.push_constants)),
      bindings_(std::move(setup.bindings)),
      pass_pipeline_(gpu, name_),
      output_(setup.output),
      groups_(setup.groups) {
  // Sized from the member, since setup.push_constants has been moved from. Bytes put in later must
  // not be longer than these.
  bindings_.push_constant_range = {VK_SHADER_STAGE_COMPUTE_BIT, 0, static_cast<uint32_t>(push_constants.size())};
  pass_pipeline_.set_bind_point(VK_PIPELINE_BIND_POINT_COMPUTE);
  pass_pipeline_.create_descriptor_buffers(bindings_.image_bindings, bindings_.buffer_bindings,
                                           bindings_.image_array_bindings, bindings_.acceleration_structure_bindings);
  pass_pipeline_.add_shader("test/" + setup.shader, VK_SHADER_STAGE_COMPUTE_BIT);
  pass_pipeline_.create_pipeline_layout(bindings_.push_constant_range);
  pass_pipeline_.create_compute_pipeline();
}

void ComputeTestPass::execute(VkCommandBuffer cmd) {
  pass_pipeline_.bind_descriptors(cmd, pass_pipeline_.bind_point());
  vkCmdBindPipeline(cmd, pass_pipeline_.bind_point(), pass_pipeline_.pipeline());
  // Vulkan requires a push size above zero.
  if (!push_constants.empty()) {
    vkCmdPushConstants(cmd, pass_pipeline_.pipeline_layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0,
                       static_cast<uint32_t>(push_constants.size()), push_constants.data());
  }
  std::array<uint32_t, 3> groups{1, 1, 1};
  // Explicit groups win over the output image; with neither, a single group runs.
  if (groups_) {
    groups = *groups_;
  } else if (output_) {
    // The cast is unchecked, so output must name an image binding.
    const auto& image = static_cast<const foundation::ImageInstance&>(
        *bindings_.find_image_binding((*output_)[0], (*output_)[1]).resource);
    groups = graphics::per_pixel_dispatch(image.extent);
  }
  vkCmdDispatch(cmd, groups[0], groups[1], groups[2]);
}

}  // namespace velmora::testing
