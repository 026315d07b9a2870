/*
 * Shared setup and recording for the passes that draw meshlets with task and mesh shaders. For
 * setup, a pass adds the common geometry set to its table, builds its main pipeline and layout,
 * and may then build variants on that layout; both builders take their fixed state from
 * configure_meshlet_pipeline(), so a pass's pipelines differ in shaders only. For recording,
 * begin_meshlet_rendering() comes first, then one draw_meshlet_list() for each list, and the
 * caller ends rendering. record_meshlet_draw() does all of this for a pass with a single list.
 */
#include "graphics/passes/meshlet_geometry.hpp"

#include <filesystem>
#include <utility>
#include <vector>

#include "foundation/image_instance.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/shader_module.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

namespace {
constexpr VkShaderStageFlags kTaskMesh = VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT;
constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}  // namespace

// Returns the same table so that calls can be chained. The group count is visible to the task
// stage only, but the device also reads that buffer as the indirect argument: draw_meshlet_list()
// finds it again by the same set and binding.
PassBindings& add_geometry_bindings(PassBindings& bindings, const MeshletGeometryBuffers& buffers) {
  return bindings.add_buffer_binding(kGeometrySet, 0, buffers.positions, ResourceUsage::Read, kStorage, kTaskMesh)
      .add_buffer_binding(kGeometrySet, 1, buffers.vertex_data, ResourceUsage::Read, kStorage, kTaskMesh)
      .add_buffer_binding(kGeometrySet, 2, buffers.meshlets, ResourceUsage::Read, kStorage, kTaskMesh)
      .add_buffer_binding(kGeometrySet, 3, buffers.meshlet_vertices, ResourceUsage::Read, kStorage, kTaskMesh)
      .add_buffer_binding(kGeometrySet, 4, buffers.meshlet_triangles, ResourceUsage::Read, kStorage, kTaskMesh)
      .add_buffer_binding(kGeometrySet, 5, buffers.task_commands, ResourceUsage::Read, kStorage, kTaskMesh)
      .add_buffer_binding(kGeometrySet, 6, buffers.mesh_draws, ResourceUsage::Read, kStorage, kTaskMesh)
      .add_buffer_binding(kGeometrySet, kGroupCountBinding, buffers.group_count, ResourceUsage::Read, kStorage,
                          VK_SHADER_STAGE_TASK_BIT_EXT);
}

// Needs bindings.depth_attachment to be set, since its format is read without a check. The list of
// colour attachments may be empty.
void configure_meshlet_pipeline(GraphicsPipelineBuilder& builder, const PassBindings& bindings) {
  // Mesh shaders emit their own primitives, and Vulkan ignores the input assembly state of a
  // pipeline that has one.
  builder.input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  builder.input_assembly.primitiveRestartEnable = VK_FALSE;

  builder.rasterization.polygonMode = VK_POLYGON_MODE_FILL;
  // Both sides of each triangle are rasterised, so the winding below discards nothing; it only
  // decides what a fragment shader sees as front-facing.
  builder.rasterization.cullMode = VK_CULL_MODE_NONE;
  builder.rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  builder.rasterization.lineWidth = 1.0f;
  builder.rasterization.depthClampEnable = VK_FALSE;
  builder.rasterization.depthBiasEnable = VK_FALSE;

  builder.multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  builder.multisample.sampleShadingEnable = VK_FALSE;
  builder.multisample.minSampleShading = 1.0f;
  builder.multisample.alphaToCoverageEnable = VK_FALSE;

  builder.depth_stencil.depthTestEnable = VK_TRUE;
  builder.depth_stencil.depthWriteEnable = VK_TRUE;
  // Set as the pass records: the camera's depth runs either way.
  builder.depth_stencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
  // Being dynamic, the compare operation given above has no effect, and one must be set in the
  // command buffer before any draw. begin_meshlet_rendering() does that.
  builder.dynamic_states.push_back(VK_DYNAMIC_STATE_DEPTH_COMPARE_OP);
  builder.depth_stencil.depthBoundsTestEnable = VK_FALSE;
  builder.depth_stencil.minDepthBounds = 0.0f;
  builder.depth_stencil.maxDepthBounds = 1.0f;
  builder.depth_stencil.stencilTestEnable = VK_FALSE;

  VkPipelineColorBlendAttachmentState opaque{};
  opaque.blendEnable = VK_FALSE;
  opaque.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  // Vulkan wants one blend state for each colour attachment: three attachments get three equal
  // copies, and a depth-only pass gets none.
  builder.color_blend_attachments.assign(bindings.color_attachments.size(), opaque);

  builder.set_color_attachment_formats(bindings.color_attachments);
  builder.rendering.depthAttachmentFormat = bindings.depth_attachment->image_template.format;
  builder.rendering.stencilAttachmentFormat = VK_FORMAT_UNDEFINED;
}

// fragment_shader may be null for a depth-only pass; the pipeline then has the task and mesh
// stages alone.
void build_meshlet_pipeline(PassPipeline& pipeline, const PassBindings& bindings, const char* task_shader,
                            const char* mesh_shader, const char* fragment_shader) {
  GraphicsPipelineBuilder builder;
  configure_meshlet_pipeline(builder, bindings);
  // A create info refers to its state by pointer, so the builder stays in scope until the pipeline
  // has been created.
  VkGraphicsPipelineCreateInfo info = builder.build_create_info();

  pipeline.set_bind_point(VK_PIPELINE_BIND_POINT_GRAPHICS);
  pipeline.create_descriptor_buffers(bindings.image_bindings, bindings.buffer_bindings,
                                     bindings.image_array_bindings, bindings.acceleration_structure_bindings);
  std::vector<VkShaderStageFlagBits> stages{VK_SHADER_STAGE_TASK_BIT_EXT, VK_SHADER_STAGE_MESH_BIT_EXT};
  pipeline.add_shader(task_shader, VK_SHADER_STAGE_TASK_BIT_EXT);
  pipeline.add_shader(mesh_shader, VK_SHADER_STAGE_MESH_BIT_EXT);
  if (fragment_shader != nullptr) {
    pipeline.add_shader(fragment_shader, VK_SHADER_STAGE_FRAGMENT_BIT);
    stages.push_back(VK_SHADER_STAGE_FRAGMENT_BIT);
  }
  // This call receives nothing but the push range, so the bindings must already have been handed
  // over by create_descriptor_buffers() above.
  pipeline.create_pipeline_layout(bindings.push_constant_range);
  pipeline.create_graphics_pipeline(info, stages);
  pipeline.copy_rendering_formats(info);
}

// Builds one more pipeline on the layout of an existing one, which must have been built first. The
// caller owns the returned handle and has to destroy it. Unlike in build_meshlet_pipeline(),
// fragment_shader must not be null, because each of the three names is turned into a path.
VkPipeline build_meshlet_pipeline_variant(foundation::IGpu* gpu, const PassPipeline& pipeline,
                                          const PassBindings& bindings, const std::string& name,
                                          const std::string& label, const char* task_shader, const char* mesh_shader,
                                          const char* fragment_shader) {
  GraphicsPipelineBuilder builder;
  configure_meshlet_pipeline(builder, bindings);
  VkGraphicsPipelineCreateInfo info = builder.build_create_info();

  const VkDevice device = gpu->getDevice();
  const std::pair<const char*, VkShaderStageFlagBits> shaders[] = {{task_shader, VK_SHADER_STAGE_TASK_BIT_EXT},
                                                                  {mesh_shader, VK_SHADER_STAGE_MESH_BIT_EXT},
                                                                  {fragment_shader, VK_SHADER_STAGE_FRAGMENT_BIT}};
  std::vector<VkPipelineShaderStageCreateInfo> stages;
  // The stage list doubles as the record of modules to release. If loading the mesh shader throws,
  // the list holds the task module alone, and just that one is destroyed.
  const auto release_modules = [&] {
    for (const auto& stage : stages) vkDestroyShaderModule(device, stage.module, nullptr);
  };
  try {
    for (const auto& [file_name, stage] : shaders) {
      const VkShaderModule module =
          load_shader_module(std::filesystem::current_path() / "../shaders/" / file_name, device);
      VkPipelineShaderStageCreateInfo stage_info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
      stage_info.stage = stage;
      stage_info.module = module;
      stage_info.pName = "main";
      // Stored before the debug name is set, so an exception from naming still finds the module in
      // the list.
      stages.push_back(stage_info);
      gpu->setDebugName(file_name, VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<uint64_t>(module));
    }
    info.stageCount = static_cast<uint32_t>(stages.size());
    // Taken after the loop, because push_back() may move the array while it grows.
    info.pStages = stages.data();
    info.layout = pipeline.pipeline_layout();
    VkPipeline variant = VK_NULL_HANDLE;
    foundation::vk_check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &variant),
                         "vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &variant)");
    gpu->setDebugName(name + " - " + label + " Graphics Pipeline", VK_OBJECT_TYPE_PIPELINE,
                      reinterpret_cast<uint64_t>(variant));
    release_modules();
    return variant;
  } catch (...) {
    // A failed load or creation releases the modules loaded so far, then passes the exception on
    // unchanged.
    release_modules();
    throw;
  }
}

void begin_meshlet_rendering(VkCommandBuffer cmd, PassPipeline& pipeline, const PassBindings& bindings,
                             DepthOrder order, const std::optional<VkClearValue>& colour_clear) {
  // The clear value and the compare operation come from the same order and so cannot disagree.
  // With NearestLowest, where 0 is nearest, depth is cleared to 1 and a fragment passes when its
  // depth is less than or equal to the stored one.
  pipeline.begin_rendering(cmd, bindings.color_attachments, bindings.depth_attachment, colour_clear,
                           VkClearDepthStencilValue{foundation::farthest_depth(order), 0});
  vkCmdSetDepthCompareOp(cmd, foundation::nearer_or_equal(order));
  pipeline.bind_descriptors(cmd, pipeline.bind_point());
}

// Must be called between begin_meshlet_rendering() and vkCmdEndRendering(), as often as there are
// lists. graphics_pipeline may be a variant, provided it was created with the layout of pipeline.
void draw_meshlet_list(VkCommandBuffer cmd, const PassPipeline& pipeline, VkPipeline graphics_pipeline,
                       const PassBindings& bindings, MeshletPushConstants push) {
  vkCmdBindPipeline(cmd, pipeline.bind_point(), graphics_pipeline);
  // Vulkan requires a push to name all the stages of the range it writes, so the flags come from
  // the declared range and are not repeated here.
  vkCmdPushConstants(cmd, pipeline.pipeline_layout(), bindings.push_constant_range.stageFlags, 0, sizeof(push),
                     &push);
  // The cast relies on a buffer being bound there, which holds for a table filled by
  // add_geometry_bindings().
  const auto& group_count =
      static_cast<const foundation::BufferInstance&>(*bindings.find_buffer_binding(kGeometrySet, kGroupCountBinding).resource);
  // The records lie one after another, one for each list: list 0 is read at offset 0, list 1 one
  // record further on. With a draw count of 1 the stride is not used, hence the 0.
  vkCmdDrawMeshTasksIndirectEXT(cmd, group_count.buffer.buffer_handle,
                                VkDeviceSize{push.draw_list} * sizeof(foundation::MeshTaskGroupCount), 1, 0);
}

// Records the complete scope with the pass's own pipeline. A pass with several lists calls the two
// helpers itself, since a second call here would begin rendering again and clear anew.
void record_meshlet_draw(VkCommandBuffer cmd, PassPipeline& pipeline, const PassBindings& bindings, DepthOrder order,
                         const std::optional<VkClearValue>& colour_clear, MeshletPushConstants push) {
  begin_meshlet_rendering(cmd, pipeline, bindings, order, colour_clear);
  draw_meshlet_list(cmd, pipeline, pipeline.pipeline(), bindings, push);
  vkCmdEndRendering(cmd);
}

}  // namespace velmora::graphics
