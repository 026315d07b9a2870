/*
 * Draws the sky behind the scene's geometry as a cube that needs no vertex buffer. The constructor
 * declares inputs, push range and attachments first, since the pipeline's formats, descriptor
 * buffers and layout are taken from that table. It only stores the two providers; execution calls
 * them on each recording, so sky parameters and depth direction can change while the pipeline
 * stays the same. The draw relies on the depth attachment already holding the geometry.
 */
#include "graphics/passes/skybox_pass.hpp"

#include "graphics/gpu/graphics_pipeline_builder.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

namespace {

// Shared by the range declaration and vkCmdPushConstants, because Vulkan requires a push to name
// every stage of the range it overlaps.
constexpr VkShaderStageFlags kPushStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
// A unit cube of twelve triangles, made by the vertex shader from the vertex index.
constexpr uint32_t kCubeVertices = 36;

}  // namespace

SkyboxPass::SkyboxPass(std::shared_ptr<foundation::BufferInstance> camera_buffer,
                       std::shared_ptr<foundation::BufferInstance> directional_light_buffer,
                       std::shared_ptr<foundation::ImageInstance> scene_lit,
                       std::shared_ptr<foundation::ImageInstance> environment_map,
                       std::shared_ptr<foundation::ImageInstance> luminance_average,
                       std::shared_ptr<foundation::ImageInstance> scene_skybox,
                       std::shared_ptr<foundation::ImageInstance> depth, VkSampler nearest_sampler,
                       VkSampler cubemap_sampler, foundation::IGpu* gpu, SkyboxParamsProvider skybox_params_provider,
                       DepthOrderProvider depth_order_provider)
    : PipelinePass("Skybox Pass", gpu) {
  // Reading "Scene Lit" orders the sky after the lighting pass.
  PassBindings bindings;
  bindings.add_buffer_binding(0, 0, camera_buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kPushStages)
      .add_buffer_binding(1, 1, directional_light_buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_FRAGMENT_BIT)
      .add_image_binding(2, 0, scene_lit, nearest_sampler, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT)
      .add_image_binding(2, 1, environment_map, cubemap_sampler, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT)
      .add_image_binding(2, 2, luminance_average, nearest_sampler, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT);
  bindings.push_constant_range = {kPushStages, 0, sizeof(foundation::SkyboxParams)};
  bindings.add_attachment(scene_skybox, 0).add_attachment(depth, 0);
  bindings_ = std::move(bindings);

  GraphicsPipelineBuilder builder;
  builder.input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  builder.input_assembly.primitiveRestartEnable = VK_FALSE;
  builder.rasterization.polygonMode = VK_POLYGON_MODE_FILL;
  // With culling off, no triangle of the cube is dropped for its winding, so faces seen from
  // inside are drawn too.
  builder.rasterization.cullMode = VK_CULL_MODE_NONE;
  builder.rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  builder.rasterization.lineWidth = 1.0f;
  builder.multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  builder.multisample.sampleShadingEnable = VK_FALSE;
  builder.multisample.minSampleShading = 1.0f;
  builder.multisample.pSampleMask = nullptr;
  builder.multisample.alphaToCoverageEnable = VK_FALSE;
  builder.multisample.alphaToOneEnable = VK_FALSE;
  VkPipelineColorBlendAttachmentState blend{};
  blend.blendEnable = VK_FALSE;
  blend.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  // Vulkan expects one blend state per colour attachment, so a second colour output would need a
  // second entry here.
  builder.color_blend_attachments.push_back(blend);
  builder.depth_stencil.depthTestEnable = VK_TRUE;
  // The sky only tests against the depth, so this draw leaves the geometry's values intact for
  // later readers of the image.
  builder.depth_stencil.depthWriteEnable = VK_FALSE;
  // Set as the pass records: the camera's depth runs either way.
  builder.depth_stencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
  // Because this state is dynamic, the operation given above is ignored and execute must set one
  // before the draw.
  builder.dynamic_states.push_back(VK_DYNAMIC_STATE_DEPTH_COMPARE_OP);
  builder.depth_stencil.depthBoundsTestEnable = VK_FALSE;
  builder.depth_stencil.minDepthBounds = 0.0f;
  builder.depth_stencil.maxDepthBounds = 1.0f;
  builder.depth_stencil.stencilTestEnable = VK_FALSE;
  builder.set_color_attachment_formats(bindings_.color_attachments);
  builder.rendering.depthAttachmentFormat = bindings_.depth_attachment->image_template.format;
  builder.rendering.stencilAttachmentFormat = VK_FORMAT_UNDEFINED;
  // The create info points at its state instead of holding it, so keep the builder alive and
  // unchanged until the pipeline has been created.
  VkGraphicsPipelineCreateInfo info = builder.build_create_info();

  pass_pipeline_.set_bind_point(VK_PIPELINE_BIND_POINT_GRAPHICS);
  pass_pipeline_.create_descriptor_buffers(bindings_.image_bindings, bindings_.buffer_bindings,
                                           bindings_.image_array_bindings, bindings_.acceleration_structure_bindings);
  pass_pipeline_.add_shader("skybox.vert.spv", VK_SHADER_STAGE_VERTEX_BIT);
  pass_pipeline_.add_shader("skybox.frag.spv", VK_SHADER_STAGE_FRAGMENT_BIT);
  pass_pipeline_.create_pipeline_layout(bindings_.push_constant_range);
  // The pipeline is created against the layout, hence after it, and the stages listed match the
  // two shaders added.
  pass_pipeline_.create_graphics_pipeline(info, {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT});
  pass_pipeline_.copy_rendering_formats(info);

  skybox_params_provider_ = std::move(skybox_params_provider);
  depth_order_provider_ = std::move(depth_order_provider);
}

void SkyboxPass::execute(VkCommandBuffer cmd) {
  // The sky image is cleared to transparent black; the depth is loaded and kept.
  pass_pipeline_.begin_rendering(cmd, bindings_.color_attachments, bindings_.depth_attachment,
                                 VkClearValue{{{0.0f, 0.0f, 0.0f, 0.0f}}}, std::nullopt);
  pass_pipeline_.bind_descriptors(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pass_pipeline_.pipeline());
  // Equality has to pass because the sky lies exactly at the far depth. With depth growing away
  // from the camera, an empty pixel holds 1 and 1 <= 1 draws sky, while geometry at 0.4 fails 1 <=
  // 0.4. With the order reversed, an empty pixel holds 0, so 0 >= 0 passes and 0 >= 0.4 fails.
  vkCmdSetDepthCompareOp(cmd, foundation::nearer_or_equal(depth_order_provider_()));
  // Held in a local because the push takes an address; the bytes are copied while recording, so
  // the local need not outlive this call.
  const foundation::SkyboxParams params = skybox_params_provider_();
  vkCmdPushConstants(cmd, pass_pipeline_.pipeline_layout(), kPushStages, 0, sizeof(params), &params);
  // The 36 vertices are 6 faces of 2 triangles with 3 corners each.
  vkCmdDraw(cmd, kCubeVertices, 1, 0, 0);
  vkCmdEndRendering(cmd);
}

}  // namespace velmora::graphics
