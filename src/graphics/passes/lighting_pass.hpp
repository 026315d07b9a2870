#pragma once

#include <volk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/passes/pipeline_pass.hpp"
#include "graphics/render/pass_providers.hpp"

namespace velmora::graphics {

// Deferred lighting: one compute dispatch that lights every G-buffer pixel with
// the scene's lights, the directional shadow map, image-based lighting, ambient
// occlusion and the integrated fog, into "Scene Lit", pre-exposed for the
// metered average in "Luminance Average Value" (foundation/pre_exposure.hpp).
//
// With ray tracing enabled the pass also keeps a second pipeline whose shader
// traces shadow rays through the "TLAS" binding; it records that one only while
// the structure exists, and the plain one otherwise, so that no frame reads a
// descriptor that names no structure. With ray tracing disabled the device has
// no acceleration-structure support and the binding is not declared at all.
class LightingPass final : public PipelinePass {
 public:
  // What the ray query reads to let light through the cut-outs of alpha-masked
  // surfaces (set 4, declared with ray tracing enabled only; unused, and may be
  // empty, otherwise): the surface of each bottom-level structure, the index
  // and vertex-data buffers for the hit triangle's texture coordinates, and
  // the materials with their textures.
  struct MaskedSurfaceInputs {
    std::shared_ptr<foundation::BufferInstance> traced_surfaces;
    std::shared_ptr<foundation::BufferInstance> indices;
    std::shared_ptr<foundation::BufferInstance> vertex_data;
    std::shared_ptr<foundation::BufferInstance> materials;
    std::shared_ptr<foundation::ImageArrayInstance> pbr_textures;
  };

  LightingPass(std::shared_ptr<foundation::BufferInstance> camera_buffer,
               std::shared_ptr<foundation::ImageInstance> environment_map,
               std::shared_ptr<foundation::ImageInstance> irradiance_map,
               std::shared_ptr<foundation::ImageInstance> brdf_lut,
               std::shared_ptr<foundation::ImageInstance> luminance_average,
               std::shared_ptr<foundation::BufferInstance> light_view_proj_buffer,
               std::shared_ptr<foundation::BufferInstance> directional_light_buffer,
               std::shared_ptr<foundation::BufferInstance> point_light_buffer,
               std::shared_ptr<foundation::BufferInstance> spot_light_buffer,
               std::shared_ptr<foundation::ImageInstance> gbuffer_1,
               std::shared_ptr<foundation::ImageInstance> gbuffer_2,
               std::shared_ptr<foundation::ImageInstance> gbuffer_3,
               std::shared_ptr<foundation::ImageInstance> gbuffer_depth,
               std::shared_ptr<foundation::ImageInstance> shadow_map,
               std::shared_ptr<foundation::ImageInstance> integrated_light_scattering,
               std::shared_ptr<foundation::ImageInstance> ambient_occlusion,
               std::shared_ptr<foundation::ImageInstance> scene_lit,
               std::shared_ptr<foundation::AccelerationStructureInstance> tlas,
               const MaskedSurfaceInputs& masked_surfaces, VkSampler nearest_sampler,
               VkSampler linear_sampler, VkSampler cubemap_sampler, foundation::IGpu* gpu,
               LightingParamsProvider lighting_params_provider, PerFrameDataProvider per_frame_data_provider,
               LightCountProvider directional_light_count_provider, LightCountProvider point_light_count_provider,
               LightCountProvider spot_light_count_provider);

  void execute(VkCommandBuffer cmd) override;
  void cleanup() override;

  // The block as it is pushed: the configuration's with the frame's inverse
  // view-projection and the light counts filled in. Calls the providers.
  foundation::LightingParams push_block() const;
  // Whether the next record traces shadow rays (a structure exists to trace).
  bool traces_shadow_rays() const;

 private:
  void create_ray_query_pipeline();

  LightingParamsProvider lighting_params_provider_;
  PerFrameDataProvider per_frame_data_provider_;
  LightCountProvider directional_light_count_provider_;
  LightCountProvider point_light_count_provider_;
  LightCountProvider spot_light_count_provider_;

  foundation::IGpu* gpu_;
  std::shared_ptr<foundation::AccelerationStructureInstance> tlas_;
  VkPipeline ray_query_pipeline_ = VK_NULL_HANDLE;
};

}  // namespace velmora::graphics
