/*
 * Copies configuration, camera and provider values into the push-constant blocks that the
 * volumetric passes record. The injection and scattering builders start from the shared header and
 * append their own fields, while the integration builder takes over only part of it. The functions
 * keep no state, and a field they leave unassigned reaches the shader with its default from the
 * struct.
 */
#include "graphics/passes/volumetric_push_blocks.hpp"

namespace velmora::graphics {

VolumetricHeader make_volumetric_header(const foundation::VolumetricLightingParams& params, VkExtent3D grid,
                                        uint32_t frame, const foundation::PerFrameData& frame_data) {
  // The three leading floats are not assigned here and stay zero.
  VolumetricHeader header;
  header.density = params.density_modifier;
  header.grid_size = {grid.width, grid.height, grid.depth};
  header.frame = frame;
  header.noise_scale = params.noise_scale;
  header.noise_type = params.noise_type;
  header.znear = frame_data.znear;
  header.zfar = frame_data.zfar;
  return header;
}

VolumetricInjectionBlock make_injection_block(const foundation::VolumetricLightingParams& params, VkExtent3D grid,
                                              uint32_t frame, const foundation::PerFrameData& frame_data) {
  // noise_speed is left out on purpose of the copy below: it keeps its initialiser of 1.0 whatever
  // the configuration holds.
  VolumetricInjectionBlock block;
  block.header = make_volumetric_header(params, grid, frame, frame_data);
  block.inv_view_proj = frame_data.inv_viewProj;
  block.noise_position_multiplier = params.noise_position_multiplier;
  block.height_fog_density = params.height_fog_density;
  block.height_fog_falloff = params.height_fog_falloff;
  block.box_position = params.box_position;
  block.box_fog_density = params.box_fog_density;
  block.box_size = params.box_size;
  block.scattering_factor = params.scattering_factor;
  return block;
}

VolumetricScatteringBlock make_scattering_block(const foundation::VolumetricLightingParams& params, VkExtent3D grid,
                                                uint32_t frame, const foundation::PerFrameData& frame_data,
                                                uint32_t point_light_count, uint32_t spot_light_count) {
  VolumetricScatteringBlock block;
  block.header = make_volumetric_header(params, grid, frame, frame_data);
  block.inv_view_proj = frame_data.inv_viewProj;
  block.scattering_factor = params.scattering_factor;
  block.phase_anisotropy = params.phase_anisotropy;
  block.phase_type = params.phase_type;
  block.point_light_count = point_light_count;
  block.spot_light_count = spot_light_count;
  return block;
}

VolumetricSpatialFilterBlock make_spatial_filter_block(const foundation::VolumetricLightingParams& params,
                                                       VkExtent3D grid) {
  return {{grid.width, grid.height, grid.depth}, params.enable_spatial_filtering};
}

VolumetricIntegrationBlock make_integration_block(const foundation::VolumetricLightingParams& params, VkExtent3D grid,
                                                  uint32_t frame, const foundation::PerFrameData& frame_data) {
  const VolumetricHeader header = make_volumetric_header(params, grid, frame, frame_data);
  // Filled by position, so the list must follow the declaration order. Exchanging znear and zfar
  // here would compile, as both are floats, and the offset checks in the header would not notice.
  // The header's leading zeros and density have no place in this block.
  VolumetricIntegrationBlock block{header.grid_size,  header.frame, header.noise_scale,
                                   header.noise_type, header.znear, header.zfar};
  // The matrix is missing from the list above and would stay all zero without this line.
  block.inv_view_proj = frame_data.inv_viewProj;
  return block;
}

}  // namespace velmora::graphics
