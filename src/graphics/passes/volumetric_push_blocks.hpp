/*
 * Defines the byte layouts that the volumetric passes push to their shaders, and declares the
 * functions that fill them. Two of the blocks embed a common header, one repeats most of it
 * without its first 16 bytes, and the smallest carries just the grid and a switch. The structs are
 * copied to the device as raw bytes, so member order and size are part of the shader interface.
 * The assertions at the end stop the build when a member moves.
 */
#pragma once

#include <volk.h>

#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>

#include "foundation/gpu_records.hpp"
#include "foundation/render_config.hpp"

namespace velmora::graphics {

// The push-constant blocks of the volumetric lighting passes
// (shaders/include/volumetric_push_blocks.glsl), assembled from the render
// configuration, the camera record and the provider values at record time.
// The grid size is the extent of the pass's output volume.

// The first 48 bytes of the injection and scattering blocks.
struct VolumetricHeader {
  float zero[3] = {};  // where the configuration keeps halton_xy and jitter_scale
  // Follows three floats of 4 bytes and so sits at offset 12, filling the first 16 bytes and
  // letting grid_size start at 16.
  float density = 0.0f;
  // A shader block aligns a three-component vector to 16 bytes, though it holds only 12. The
  // scalar declared after it takes the remaining 4: 16 + 12 puts frame at 28.
  glm::uvec3 grid_size{0};
  uint32_t frame = 0;
  float noise_scale = 0.0f;
  int32_t noise_type = 0;
  float znear = 0.0f;
  float zfar = 0.0f;
};

// The header's 48 bytes and the matrix's 64 put the first scalar at 112. Four scalars then bring
// box_position to 128, a multiple of 16 as its alignment asks. At 160 bytes in total, the device's
// maxPushConstantsSize must be at least that.
struct VolumetricInjectionBlock {
  VolumetricHeader header;
  glm::mat4 inv_view_proj{0.0f};
  float noise_position_multiplier = 0.0f;
  float noise_speed = 1.0f;  // a constant, not the configuration's multiplier
  float height_fog_density = 0.0f;
  float height_fog_falloff = 0.0f;
  glm::vec3 box_position{0.0f};
  float box_fog_density = 0.0f;
  glm::vec3 box_size{0.0f};
  float scattering_factor = 0.0f;
};

struct VolumetricScatteringBlock {
  VolumetricHeader header;
  glm::mat4 inv_view_proj{0.0f};
  float scattering_factor = 0.0f;
  float phase_anisotropy = 0.0f;
  int32_t phase_type = 0;
  uint32_t point_light_count = 0;
  uint32_t spot_light_count = 0;
  // Padding that rounds the block up to a multiple of 16, the alignment its matrix gives it in the
  // shader: the last count ends at 132, and three words of 4 bytes make 144.
  uint32_t zero[3] = {};
};

// The switch fills the fourth word after the grid, so the whole block is 16 bytes. It is a 32-bit
// integer because a C++ bool takes one byte where the shader reads four.
struct VolumetricSpatialFilterBlock {
  glm::uvec3 grid_size{0};
  int32_t enable_spatial_filtering = 0;
};

// Bytes 16 to 47 of the header, then the inverse view-projection: a cell's
// thickness is taken along its column's ray, which the camera's projection
// tilts away from the view axis.
struct VolumetricIntegrationBlock {
  // Starts at 0 here, not at 16 as in the header, so each member up to zfar lies 16 bytes lower.
  // The six members end at 32, where the matrix can start aligned.
  glm::uvec3 grid_size{0};
  uint32_t frame = 0;
  float noise_scale = 0.0f;
  int32_t noise_type = 0;
  float znear = 0.0f;
  float zfar = 0.0f;
  glm::mat4 inv_view_proj{0.0f};
};

VolumetricHeader make_volumetric_header(const foundation::VolumetricLightingParams& params, VkExtent3D grid,
                                        uint32_t frame, const foundation::PerFrameData& frame_data);
VolumetricInjectionBlock make_injection_block(const foundation::VolumetricLightingParams& params, VkExtent3D grid,
                                              uint32_t frame, const foundation::PerFrameData& frame_data);
VolumetricScatteringBlock make_scattering_block(const foundation::VolumetricLightingParams& params, VkExtent3D grid,
                                                uint32_t frame, const foundation::PerFrameData& frame_data,
                                                uint32_t point_light_count, uint32_t spot_light_count);
VolumetricSpatialFilterBlock make_spatial_filter_block(const foundation::VolumetricLightingParams& params,
                                                       VkExtent3D grid);
VolumetricIntegrationBlock make_integration_block(const foundation::VolumetricLightingParams& params, VkExtent3D grid,
                                                  uint32_t frame, const foundation::PerFrameData& frame_data);

// When one of these checks fails, the shader's block has to change together with the struct.
// Adjusting the number alone would let the build pass while the shader reads its values from the
// wrong bytes.
static_assert(sizeof(VolumetricHeader) == 48);
static_assert(offsetof(VolumetricHeader, density) == 12);
static_assert(offsetof(VolumetricHeader, grid_size) == 16);
static_assert(offsetof(VolumetricHeader, frame) == 28);
static_assert(offsetof(VolumetricHeader, noise_scale) == 32);
static_assert(offsetof(VolumetricHeader, noise_type) == 36);
static_assert(offsetof(VolumetricHeader, znear) == 40);
static_assert(offsetof(VolumetricHeader, zfar) == 44);

static_assert(sizeof(VolumetricInjectionBlock) == 160);
static_assert(offsetof(VolumetricInjectionBlock, inv_view_proj) == 48);
static_assert(offsetof(VolumetricInjectionBlock, noise_position_multiplier) == 112);
static_assert(offsetof(VolumetricInjectionBlock, noise_speed) == 116);
static_assert(offsetof(VolumetricInjectionBlock, height_fog_density) == 120);
static_assert(offsetof(VolumetricInjectionBlock, height_fog_falloff) == 124);
static_assert(offsetof(VolumetricInjectionBlock, box_position) == 128);
static_assert(offsetof(VolumetricInjectionBlock, box_fog_density) == 140);
static_assert(offsetof(VolumetricInjectionBlock, box_size) == 144);
static_assert(offsetof(VolumetricInjectionBlock, scattering_factor) == 156);

static_assert(sizeof(VolumetricScatteringBlock) == 144);
static_assert(offsetof(VolumetricScatteringBlock, inv_view_proj) == 48);
static_assert(offsetof(VolumetricScatteringBlock, scattering_factor) == 112);
static_assert(offsetof(VolumetricScatteringBlock, phase_anisotropy) == 116);
static_assert(offsetof(VolumetricScatteringBlock, phase_type) == 120);
static_assert(offsetof(VolumetricScatteringBlock, point_light_count) == 124);
static_assert(offsetof(VolumetricScatteringBlock, spot_light_count) == 128);
static_assert(offsetof(VolumetricScatteringBlock, zero) == 132);

static_assert(sizeof(VolumetricSpatialFilterBlock) == 16);
static_assert(offsetof(VolumetricSpatialFilterBlock, enable_spatial_filtering) == 12);

// The offsets are those of the header less 16: noise_scale moves from 32 to 16 and zfar from 44 to
// 28.
static_assert(sizeof(VolumetricIntegrationBlock) == 96);
static_assert(offsetof(VolumetricIntegrationBlock, frame) == 12);
static_assert(offsetof(VolumetricIntegrationBlock, noise_scale) == 16);
static_assert(offsetof(VolumetricIntegrationBlock, znear) == 24);
static_assert(offsetof(VolumetricIntegrationBlock, zfar) == 28);
static_assert(offsetof(VolumetricIntegrationBlock, inv_view_proj) == 32);

}  // namespace velmora::graphics
