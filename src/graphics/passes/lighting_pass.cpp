/*
 * Declares what the deferred lighting dispatch reads and writes, builds one or two compute
 * pipelines over a single layout, and records whichever of them the frame can use. The constructor
 * completes the binding table first, because the layout and both pipelines depend on it. Each
 * execute() asks traces_shadow_rays() which pipeline to bind, gathers the push block from the
 * providers, and sizes the dispatch by the output image looked up in the same table. cleanup()
 * destroys the ray-query pipeline itself and leaves the rest to the base class.
 */
#include "graphics/passes/lighting_pass.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/engine_config.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/shader_module.hpp"
#include "graphics/passes/compute_pass_setup.hpp"

namespace velmora::graphics {

using foundation::ResourceUsage;

namespace {

constexpr VkShaderStageFlags kCompute = VK_SHADER_STAGE_COMPUTE_BIT;
constexpr uint32_t kPushConstantSize = sizeof(foundation::LightingParams);
// The shader reads the block by byte offset, so a change of size has to stop the build here and be
// matched in the shaders. At 96 bytes it fits in the 128 that Vulkan guarantees for push constants
// on every device.
static_assert(kPushConstantSize == 96);

// These two numbers name the scene_lit entry of the constructor's table. execute() finds the
// output image by them, so they must change together with that entry.
constexpr uint32_t kOutputSet = 3;
constexpr uint32_t kOutputBinding = 7;

constexpr const char* kShader = "pbr_lighting.comp.spv";
constexpr const char* kRayQueryShader = "pbr_lighting_ray_query.comp.spv";

// Asked only while the pass is constructed, where it decides whether binding 3.8, set 4 and the
// second pipeline exist. Recording tests ray_query_pipeline_ instead, so a later change of the
// setting does not reach a pass already built.
bool ray_tracing_enabled() { return foundation::EngineConfig::get().enableVulkanRayTracing; }

}  // namespace

LightingPass::LightingPass(
    std::shared_ptr<foundation::BufferInstance> camera_buffer,
    std::shared_ptr<foundation::ImageInstance> environment_map,
    std::shared_ptr<foundation::ImageInstance> irradiance_map, std::shared_ptr<foundation::ImageInstance> brdf_lut,
    std::shared_ptr<foundation::ImageInstance> luminance_average,
    std::shared_ptr<foundation::BufferInstance> light_view_proj_buffer,
    std::shared_ptr<foundation::BufferInstance> directional_light_buffer,
    std::shared_ptr<foundation::BufferInstance> point_light_buffer,
    std::shared_ptr<foundation::BufferInstance> spot_light_buffer, std::shared_ptr<foundation::ImageInstance> gbuffer_1,
    std::shared_ptr<foundation::ImageInstance> gbuffer_2, std::shared_ptr<foundation::ImageInstance> gbuffer_3,
    std::shared_ptr<foundation::ImageInstance> gbuffer_depth, std::shared_ptr<foundation::ImageInstance> shadow_map,
    std::shared_ptr<foundation::ImageInstance> integrated_light_scattering,
    std::shared_ptr<foundation::ImageInstance> ambient_occlusion, std::shared_ptr<foundation::ImageInstance> scene_lit,
    std::shared_ptr<foundation::AccelerationStructureInstance> tlas, const MaskedSurfaceInputs& masked_surfaces,
    VkSampler nearest_sampler, VkSampler linear_sampler, VkSampler cubemap_sampler, foundation::IGpu* gpu,
    LightingParamsProvider lighting_params_provider, PerFrameDataProvider per_frame_data_provider,
    LightCountProvider directional_light_count_provider, LightCountProvider point_light_count_provider,
    LightCountProvider spot_light_count_provider)
    : PipelinePass("Lighting Pass", gpu), gpu_(gpu), tlas_(std::move(tlas)) {
  constexpr VkDescriptorType kUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  constexpr VkDescriptorType kSampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  constexpr VkDescriptorType kStorageImage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;

  // Both cube maps go through the linear cube-map sampler: nearest filtering
  // with nearest mip selection would make rough reflections blocky and let
  // them jump between levels.
  PassBindings bindings;
  // The entries with VK_NULL_HANDLE are storage images, which are loaded by texel and take no
  // sampler; each combined image sampler names one. In set 3 only the integrated scattering is
  // filtered linearly, while depth and the shadow map keep their stored texels unblended.
  bindings.add_buffer_binding(0, 0, camera_buffer, ResourceUsage::Read, kUniform, kCompute)
      .add_image_binding(1, 0, environment_map, cubemap_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_image_binding(1, 1, irradiance_map, cubemap_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_image_binding(1, 2, brdf_lut, nearest_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_image_binding(1, 3, luminance_average, nearest_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_buffer_binding(2, 0, light_view_proj_buffer, ResourceUsage::Read, kStorage, kCompute)
      .add_buffer_binding(2, 1, directional_light_buffer, ResourceUsage::Read, kStorage, kCompute)
      .add_buffer_binding(2, 2, point_light_buffer, ResourceUsage::Read, kStorage, kCompute)
      .add_buffer_binding(2, 3, spot_light_buffer, ResourceUsage::Read, kStorage, kCompute)
      .add_image_binding(3, 0, gbuffer_1, VK_NULL_HANDLE, ResourceUsage::Read, kStorageImage, kCompute)
      .add_image_binding(3, 1, gbuffer_2, VK_NULL_HANDLE, ResourceUsage::Read, kStorageImage, kCompute)
      .add_image_binding(3, 2, gbuffer_3, VK_NULL_HANDLE, ResourceUsage::Read, kStorageImage, kCompute)
      .add_image_binding(3, 3, gbuffer_depth, nearest_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_image_binding(3, 4, shadow_map, nearest_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_image_binding(3, 5, integrated_light_scattering, linear_sampler, ResourceUsage::Read, kSampled, kCompute)
      .add_image_binding(3, 6, ambient_occlusion, VK_NULL_HANDLE, ResourceUsage::Read, kStorageImage, kCompute)
      .add_image_binding(3, 7, scene_lit, VK_NULL_HANDLE, ResourceUsage::Write, kStorageImage, kCompute);
  // The ray-tracing entries join the table before the layout is made from it, so the plain
  // pipeline's layout carries them too, although its own shader is the one without ray queries.
  if (ray_tracing_enabled()) {
    bindings.add_acceleration_structure_binding(3, 8, tlas_, ResourceUsage::Read,
                                                VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, kCompute);
    bindings.add_buffer_binding(4, 0, masked_surfaces.traced_surfaces, ResourceUsage::Read, kStorage, kCompute)
        .add_buffer_binding(4, 1, masked_surfaces.indices, ResourceUsage::Read, kStorage, kCompute)
        .add_buffer_binding(4, 2, masked_surfaces.vertex_data, ResourceUsage::Read, kStorage, kCompute)
        .add_buffer_binding(4, 3, masked_surfaces.materials, ResourceUsage::Read, kStorage, kCompute)
        .add_image_array_binding(4, 4, masked_surfaces.pbr_textures, ResourceUsage::Read, kSampled, kCompute);
  } else if (!tlas_) {
    // With ray tracing off no binding takes tlas_, so this branch does the null check itself,
    // before any pipeline is built.
    throw std::invalid_argument("AccelerationStructure cannot be null");
  }
  bindings.push_constant_range = {kCompute, 0, kPushConstantSize};
  bindings_ = std::move(bindings);

  // This call has to come first: create_ray_query_pipeline() borrows the pipeline layout that it
  // leaves in pass_pipeline_.
  build_compute_pipeline(pass_pipeline_, bindings_, kShader);
  if (ray_tracing_enabled()) create_ray_query_pipeline();

  lighting_params_provider_ = std::move(lighting_params_provider);
  per_frame_data_provider_ = std::move(per_frame_data_provider);
  directional_light_count_provider_ = std::move(directional_light_count_provider);
  point_light_count_provider_ = std::move(point_light_count_provider);
  spot_light_count_provider_ = std::move(spot_light_count_provider);
}

// Builds the second pipeline directly through Vulkan, since pass_pipeline_ already holds the plain
// one. It needs pass_pipeline_ to have its layout, and the pass owns the result until cleanup().
void LightingPass::create_ray_query_pipeline() {
  const VkDevice device = gpu_->getDevice();
  // The path is resolved against the working directory, not the executable: started from
  // /app/build, the program reads /app/build/../shaders/pbr_lighting_ray_query.comp.spv.
  const auto path = std::filesystem::current_path() / "../shaders/" / kRayQueryShader;
  const VkShaderModule module = load_shader_module(path, device);
  gpu_->setDebugName(kRayQueryShader, VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<uint64_t>(module));

  // Same layout as the plain pipeline, so the descriptor buffers and push
  // constants bound for one serve the other.
  VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  // Vulkan requires this flag on a pipeline that takes its descriptors from descriptor buffers;
  // without it the buffers bound for the pass could not be used by this pipeline.
  pipeline_info.flags = VK_PIPELINE_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
  pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  pipeline_info.stage.module = module;
  pipeline_info.stage.pName = "main";
  pipeline_info.layout = pass_pipeline_.pipeline_layout();
  const VkResult result =
      vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &ray_query_pipeline_);
  // The module is not needed once creation has returned. It is destroyed before the result is
  // checked, so a failed creation releases it as well.
  vkDestroyShaderModule(device, module, nullptr);
  foundation::vk_check(result,
                       "vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, "
                       "&ray_query_pipeline_)");
  gpu_->setDebugName(name_ + " - Ray Query Compute Pipeline", VK_OBJECT_TYPE_PIPELINE,
                     reinterpret_cast<uint64_t>(ray_query_pipeline_));
}

// Starts from the configured block and overwrites four fields with the frame's values, so whatever
// the configuration holds in those fields never reaches the shader.
foundation::LightingParams LightingPass::push_block() const {
  foundation::LightingParams block = lighting_params_provider_();
  const foundation::PerFrameData frame = per_frame_data_provider_();
  block.inv_viewProj = frame.inv_viewProj;
  block.num_dir_lights = directional_light_count_provider_();
  block.num_point_lights = point_light_count_provider_();
  block.num_spot_lights = spot_light_count_provider_();
  return block;
}

// The order of the tests matters. A null pipeline, as with ray tracing off or after cleanup(),
// ends the expression before tlas_ is touched, and the address is read only once a structure is
// known to be there. The answer is worked out anew on each call, so a structure that appears after
// construction is used from the next recording on, and one that goes away brings back the plain
// pipeline.
bool LightingPass::traces_shadow_rays() const {
  return ray_query_pipeline_ != VK_NULL_HANDLE && tlas_->acceleration_structure &&
         tlas_->acceleration_structure->address != 0;
}

void LightingPass::execute(VkCommandBuffer cmd) {
  // Binding rewrites the structure's descriptor first if the scene's structure changed.
  bind_compute_pass(cmd, pass_pipeline_, traces_shadow_rays() ? ray_query_pipeline_ : pass_pipeline_.pipeline());
  // Pushing through pass_pipeline_ serves either pipeline, because both were created with its
  // layout.
  push_compute_block(cmd, pass_pipeline_, push_block());
  // The bound output image gives the size, so the dispatch follows the real target and not a
  // configured window size.
  dispatch_per_pixel(cmd, output_image(bindings_, kOutputSet, kOutputBinding));
}

void LightingPass::cleanup() {
  // Vulkan demands that no submitted work still uses the pipeline at this point, so the caller has
  // to wait for the device first.
  if (ray_query_pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(gpu_->getDevice(), ray_query_pipeline_, nullptr);
  // Clearing the handle lets cleanup() run twice without a double destroy, and makes
  // traces_shadow_rays() answer false from here on.
  ray_query_pipeline_ = VK_NULL_HANDLE;
  PipelinePass::cleanup();
}

}  // namespace velmora::graphics
