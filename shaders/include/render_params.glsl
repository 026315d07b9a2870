// The render configuration's push-constant blocks (src/foundation/render_config.hpp);
// both sides must agree byte for byte. Booleans arrive as 32-bit values whose
// low byte is the flag. A vec3 that does not start on 16 bytes is three floats.
#ifndef VELMORA_RENDER_PARAMS_GLSL
#define VELMORA_RENDER_PARAMS_GLSL

// 48 bytes.
struct SkyboxParams {
  vec3 rayleigh;
  int sky_mode;
  vec3 ozone;
  uint zero0;
  vec3 mie;
  uint zero1;
};

// 32 bytes.
struct SsaoParams {
  uint show_ssao;
  float scale;
  float bias;
  float near_plane;
  float far_plane;
  float radius;
  float attenuation_scale;
  float distance_scale;
};

// 104 bytes.
struct HdrParams {
  float exposure;
  float max_white;
  float bloom_strength;
  float hdr_factor;
  vec4 lift;
  vec4 gamma;
  vec4 gain;
  uint show_bright_pass;
  int tone_mapping_option;
  float vignette_radius;
  float vignette_softness;
  float iso;
  float shutter;
  float aperture;
  float ev_compensation;
  float saturation;
  float contrast;
};

// 32 bytes.
struct LuminanceParams {
  float min_log_lum;
  float max_log_lum;
  float log_lum_range;
  float inv_log_lum_range;
  float time_coeff;
  float num_pixels;
  float width;
  float height;
};

// The exposure meter's log range is read in this unit of luminance (cd/m²):
// scenes are lit in physical units (the default sun gives 100 000 lux), and the
// default range of 2^-10 to 2^-2 of it then spans a dim interior at about
// 100 cd/m² to full sunlight at 25 000 cd/m².
const float kMeteredLuminanceUnit = 100000.0;

// 96 bytes.
struct LightingParams {
  mat4 inv_viewProj;
  int debug_mode;
  uint num_dir_lights;
  uint num_point_lights;
  uint num_spot_lights;
  int shading_mode;
  int shadow_mode;
  int ibl_mode;
  uint zero;
};

// 84 bytes.
struct VolumetricLightingParams {
  vec2 halton_xy;
  float jitter_scale;
  float density_modifier;
  float noise_scale;
  int noise_type;
  float noise_position_multiplier;
  float noise_speed_multiplier;
  float height_fog_density;
  float height_fog_falloff;
  float box_position[3];
  float box_fog_density;
  int enable_spatial_filtering;
  float box_size[3];
  float scattering_factor;
  float phase_anisotropy;
  int phase_type;
};

vec3 box_position(VolumetricLightingParams p) {
  return vec3(p.box_position[0], p.box_position[1], p.box_position[2]);
}
vec3 box_size(VolumetricLightingParams p) { return vec3(p.box_size[0], p.box_size[1], p.box_size[2]); }

#endif
