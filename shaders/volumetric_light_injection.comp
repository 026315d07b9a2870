#version 460

#include "froxel_grid.glsl"
#include "volumetric_push_blocks.glsl"

// Writes the participating medium of every froxel: in-scattering coefficient
// (rgb) and extinction (a), from exponential height fog and a fog box,
// broken up by the noise volume.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D blue_noise;
layout(set = 0, binding = 1) uniform sampler3D noise_volume;
layout(set = 0, binding = 2, rgba16f) uniform writeonly image3D froxel_data;

layout(push_constant) uniform Push {
  VolumetricInjectionBlock block;
};

float fog_density(vec3 position) {
  // Height fog thins out exponentially above y = 0 and is uniform below it.
  float density = block.height_fog_density * exp(-block.height_fog_falloff * max(position.y, 0.0));
  const vec3 box_offset = abs(position - block.box_position);
  if (all(lessThanEqual(box_offset, block.box_size * 0.5))) density += block.box_fog_density;
  // The noise volume tiles every 64 units at a position multiplier of 1.
  const ivec3 noise_size = textureSize(noise_volume, 0);
  const ivec3 noise_texel = ivec3(floor(position * block.noise_position_multiplier)) & (noise_size - 1);
  return density * texelFetch(noise_volume, noise_texel, 0).r;
}

void main() {
  const ivec3 cell = ivec3(gl_GlobalInvocationID);
  const VolumetricHeader header = block.header;
  if (any(greaterThanEqual(uvec3(cell), header.grid_size))) return;
  const float jitter = froxel_jitter(cell, header.frame, header.noise_scale, header.noise_type, blue_noise);
  const vec3 coordinate = froxel_cell_coordinate(cell, header.grid_size, jitter);
  const float view_depth = froxel_view_depth(coordinate.z, header.znear, header.zfar);
  const vec3 position = froxel_world_position(coordinate.xy, view_depth, block.inv_view_proj, header.znear);
  const float extinction = header.density * fog_density(position);
  imageStore(froxel_data, cell, vec4(vec3(extinction * block.scattering_factor), extinction));
}
