// Push-constant blocks of the volumetric lighting passes
// (src/graphics/passes/volumetric_push_blocks.hpp); both sides must agree byte
// for byte. Each shader declares its block as the one member of its push
// constants, so the offsets below are the std430 ones.
#ifndef VELMORA_VOLUMETRIC_PUSH_BLOCKS_GLSL
#define VELMORA_VOLUMETRIC_PUSH_BLOCKS_GLSL

// 48 bytes: the start of the injection and scattering blocks.
struct VolumetricHeader {
  float zero[3];
  float density;
  uvec3 grid_size;
  uint frame;
  float noise_scale;
  int noise_type;  // 0 blue noise, 1 interleaved gradient noise
  float znear;
  float zfar;
};

// 160 bytes.
struct VolumetricInjectionBlock {
  VolumetricHeader header;
  mat4 inv_view_proj;
  float noise_position_multiplier;
  float noise_speed;
  float height_fog_density;
  float height_fog_falloff;
  vec3 box_position;
  float box_fog_density;
  vec3 box_size;
  float scattering_factor;
};

// 144 bytes.
struct VolumetricScatteringBlock {
  VolumetricHeader header;
  mat4 inv_view_proj;
  float scattering_factor;
  float phase_anisotropy;
  int phase_type;
  uint point_light_count;
  uint spot_light_count;
  uint zero[3];
};

// 16 bytes.
struct VolumetricSpatialFilterBlock {
  uvec3 grid_size;
  int enable_spatial_filtering;
};

// 96 bytes.
struct VolumetricIntegrationBlock {
  uvec3 grid_size;
  uint frame;
  float noise_scale;
  int noise_type;
  float znear;
  float zfar;
  mat4 inv_view_proj;
};

#endif
