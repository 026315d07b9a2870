/*
 * Gathers the renderer's settings into one aggregate of loose switches and nested parameter
 * blocks, with a default for every field. The blocks are built from four-byte units, and the
 * assertions at the end pin their sizes and chosen offsets, so an edit that shifts one of these
 * stops the build instead of handing shaders misplaced data. The aliases let other code name a
 * block without the enclosing type. A few defaults are worked out by hand from their neighbours,
 * and nothing here recomputes them when an input changes.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>

namespace velmora::foundation {

// Every tunable render parameter. The six blocks are pushed to shaders as they
// stand, so their layout is a shader interface (shaders/include/render_params.glsl):
// padding is spelled out as fields, which start at zero, so no pushed byte is
// ever indeterminate. The defaults are the member initialisers.
struct RenderConfig {
  // Each vec3 takes 12 bytes and the scalar after it fills the row to 16, so the three colours
  // start at 0, 16 and 32 and the block ends at 48.
  struct SkyboxParams {
    glm::vec3 rayleigh{5.5e-6f, 1.3e-5f, 2.24e-5f};
    int32_t sky_mode = 0;
    glm::vec3 ozone{6.5e-4f, 1.5e-3f, 1.0e-4f};
    uint32_t zero0 = 0;
    glm::vec3 mie{2.0e-5f, 2.0e-5f, 1.0e-5f};
    uint32_t zero1 = 0;
  };

  struct SsaoParams {
    bool show_ssao = false;
    // The bool takes one byte; these three complete the four-byte unit, so scale starts at offset
    // 4 and a shader reading the flag as a 32-bit word finds no stray bits in it.
    uint8_t zero[3] = {};
    float scale = 0.75f;
    float bias = 0.008f;
    float near_plane = 0.1f;  // the editor camera's planes; nothing changes them
    float far_plane = 1000.0f;
    float radius = 0.4f;
    float attenuation_scale = 0.95f;
    float distance_scale = 5.0f;
  };

  struct HdrParams {
    float exposure = 1.0f;
    float max_white = 1.35f;
    float bloom_strength = 0.01f;
    float hdr_factor = 1.0f;
    // The four floats before it fill exactly 16 bytes, which puts the three vec4 values at 16, 32
    // and 48, on the boundaries a shader vec4 normally needs.
    glm::vec4 lift{0.048f, 0.068f, 0.16f, 0.0f};
    glm::vec4 gamma{1.0f, 0.701f, 0.283f, 1.0f};
    glm::vec4 gain{1.0f, 0.995f, 0.954f, 1.0f};
    bool show_bright_pass = false;
    uint8_t zero[3] = {};
    int32_t tone_mapping_option = 4;
    float vignette_radius = 1.5f;
    float vignette_softness = 1.0f;
    float iso = 100.0f;
    float shutter = 1.0f;
    float aperture = 2.0f;
    float ev_compensation = 0.0f;
    float saturation = 1.0f;
    float contrast = 1.1f;
  };

  struct LuminanceParams {
    float min_log_lum = -10.0f;
    float max_log_lum = -2.0f;
    // With the defaults, -2 - (-10) = 8, and the inverse below is 1 / 8 = 0.125. A change to
    // either bound has to be carried into both fields.
    float log_lum_range = 8.0f;  // max_log_lum - min_log_lum
    float inv_log_lum_range = 0.125f;
    float time_coeff = 0.1f;  // the last frame time, written by the main loop
    // The product of the two sizes below: 1300 x 900 = 1170000. It has to change along with them.
    float num_pixels = 1170000.0f;
    float width = 1300.0f;
    float height = 900.0f;
  };

  // The matrix takes 64 bytes and the eight four-byte fields 32, giving 96. That is already a
  // multiple of 16, so the forced alignment adds no hidden tail padding.
  struct alignas(16) LightingParams {
    glm::mat4 inv_viewProj{0.0f};  // the lighting pass fills it in
    int32_t debug_mode = 0;
    uint32_t num_dir_lights = 0;  // the three counts too
    uint32_t num_point_lights = 0;
    uint32_t num_spot_lights = 0;
    int32_t shading_mode = 0;
    int32_t shadow_mode = 0;
    int32_t ibl_mode = 0;
    uint32_t zero = 0;
  };

  struct VolumetricLightingParams {
    glm::vec2 halton_xy{0.0f, 0.0f};
    float jitter_scale = 0.0f;
    float density_modifier = 0.07f;
    float noise_scale = 0.1f;
    int32_t noise_type = 0;
    float noise_position_multiplier = 1.0f;
    float noise_speed_multiplier = 1.0f;
    float height_fog_density = 3.5f;
    float height_fog_falloff = 0.4f;
    // Starts at offset 40, directly after ten four-byte units. A std430 vec3 would be moved to 48,
    // so the shader's declaration has to use a tighter packing to match; the same holds for
    // box_size at 60.
    glm::vec3 box_position{-1200.0f, 0.0f, -600.0f};
    float box_fog_density = 0.3f;
    // A full int32_t rather than a bool, so it needs no filler bytes before box_size.
    int32_t enable_spatial_filtering = 1;
    glm::vec3 box_size{150.0f, 500.0f, 200.0f};
    float scattering_factor = 0.01f;
    float phase_anisotropy = 0.05f;
    int32_t phase_type = 3;
  };

  struct GridParams {
    float major_line_width = 0.065f;
    float minor_line_width = 0.015f;
    float axis_line_width = 0.08f;
    float axis_dash_scale = 1.33f;
    float major_grid_division = 5.0f;
  };

  // The loose fields from here on sit outside the nested blocks, and no assertion fixes their
  // place. Adding one moves the blocks within RenderConfig but leaves the offsets inside each
  // block unchanged.
  bool always_opaque = true;
  bool view_aabbs = false;
  bool view_mesh_bounds = false;
  SkyboxParams skybox;
  bool enable_ssao = true;
  int32_t ssao_quality = 1;
  float blur_radius = 5.0f;
  float blur_depth_threshold = 0.1f;
  SsaoParams ssao;
  bool enable_hdr = true;
  int32_t bloom_quality = 3;
  HdrParams hdr;
  LuminanceParams luminance;
  LightingParams lighting;
  VolumetricLightingParams volumetric;
  GridParams grid;
};

using SkyboxParams = RenderConfig::SkyboxParams;
using SsaoParams = RenderConfig::SsaoParams;
using HdrParams = RenderConfig::HdrParams;
using LuminanceParams = RenderConfig::LuminanceParams;
using LightingParams = RenderConfig::LightingParams;
using VolumetricLightingParams = RenderConfig::VolumetricLightingParams;
using GridParams = RenderConfig::GridParams;

// Only some offsets are checked here and below. Swapping two neighbours of equal size, such as
// bias and near_plane in SsaoParams, would still compile, so the order has to be compared with the
// shader by hand.
static_assert(sizeof(SkyboxParams) == 48);
static_assert(offsetof(SkyboxParams, sky_mode) == 12);
static_assert(offsetof(SkyboxParams, ozone) == 16);
static_assert(offsetof(SkyboxParams, mie) == 32);

static_assert(sizeof(SsaoParams) == 32);
static_assert(offsetof(SsaoParams, scale) == 4);
static_assert(offsetof(SsaoParams, far_plane) == 16);
static_assert(offsetof(SsaoParams, distance_scale) == 28);

// The largest of the blocks; at 104 bytes it fits on its own into the 128 bytes of push constants
// that Vulkan guarantees.
static_assert(sizeof(HdrParams) == 104);
static_assert(offsetof(HdrParams, lift) == 16);
static_assert(offsetof(HdrParams, gamma) == 32);
static_assert(offsetof(HdrParams, gain) == 48);
static_assert(offsetof(HdrParams, show_bright_pass) == 64);
static_assert(offsetof(HdrParams, tone_mapping_option) == 68);
static_assert(offsetof(HdrParams, iso) == 80);
static_assert(offsetof(HdrParams, contrast) == 100);

static_assert(sizeof(LuminanceParams) == 32);
static_assert(offsetof(LuminanceParams, time_coeff) == 16);
static_assert(offsetof(LuminanceParams, height) == 28);

static_assert(sizeof(LightingParams) == 96);
static_assert(alignof(LightingParams) == 16);
static_assert(offsetof(LightingParams, debug_mode) == 64);
static_assert(offsetof(LightingParams, num_spot_lights) == 76);
static_assert(offsetof(LightingParams, ibl_mode) == 88);

static_assert(sizeof(VolumetricLightingParams) == 84);
static_assert(offsetof(VolumetricLightingParams, jitter_scale) == 8);
static_assert(offsetof(VolumetricLightingParams, noise_type) == 20);
static_assert(offsetof(VolumetricLightingParams, height_fog_falloff) == 36);
static_assert(offsetof(VolumetricLightingParams, box_position) == 40);
static_assert(offsetof(VolumetricLightingParams, box_fog_density) == 52);
static_assert(offsetof(VolumetricLightingParams, enable_spatial_filtering) == 56);
static_assert(offsetof(VolumetricLightingParams, box_size) == 60);
static_assert(offsetof(VolumetricLightingParams, phase_type) == 80);

static_assert(sizeof(GridParams) == 20);

}  // namespace velmora::foundation
