#version 460
#extension GL_EXT_control_flow_attributes : require

#include "froxel_grid.glsl"
#include "volumetric_push_blocks.glsl"

// Writes the participating medium of every froxel: in-scattering coefficient
// (rgb) and extinction (a), from exponential height fog and a fog box,
// broken up by the noise volume.
layout(local_size_x = 8, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D blue_noise;
layout(set = 0, binding = 1) uniform sampler3D noise_volume;
layout(set = 0, binding = 2, rgba16f) uniform writeonly image3D froxel_data;

layout(push_constant) uniform Push {
  VolumetricInjectionBlock block;
};

float fog_density(vec3 position, ivec3 noise_size) {
  // Height fog thins out exponentially above y = 0 and is uniform below it.
  float density = block.height_fog_density * exp(-block.height_fog_falloff * max(position.y, 0.0));
  const vec3 box_offset = abs(position - block.box_position);
  if (all(lessThanEqual(box_offset, block.box_size * 0.5))) density += block.box_fog_density;
  // The noise volume tiles every 64 units at a position multiplier of 1.
  const ivec3 noise_texel = ivec3(floor(position * block.noise_position_multiplier)) & (noise_size - 1);
  return density * texelFetch(noise_volume, noise_texel, 0).r;
}

// An invocation walks eight cells of one column (froxel_grid.glsl), with one
// ray and one run of jitters for them.
void main() {
  const VolumetricHeader header = block.header;
  const ivec3 start = froxel_walk_start(gl_WorkGroupID, gl_LocalInvocationID.x);
  const vec2 uv = (vec2(start.xy) + 0.5) / vec2(header.grid_size.xy);
  const FroxelRay ray = froxel_ray(froxel_rays(block.inv_view_proj), uv, block.inv_view_proj, header.znear);
  const ivec3 noise_size = textureSize(noise_volume, 0);
  float jitter[kFroxelCellsPerInvocation];
  froxel_jitters(start, header.frame, header.noise_scale, header.noise_type, blue_noise, jitter);
  [[unroll]] for (int i = 0; i < kFroxelCellsPerInvocation; ++i) {
    const ivec3 cell = start + ivec3(0, 0, i);
    const float slice = froxel_cell_coordinate(cell, header.grid_size, jitter[i]).z;
    const vec3 position = ray.origin + ray.step * froxel_view_depth(slice, header.znear, header.zfar);
    const float extinction = header.density * fog_density(position, noise_size);
    if (all(lessThan(uvec3(cell), header.grid_size))) {
      imageStore(froxel_data, cell, vec4(vec3(extinction * block.scattering_factor), extinction));
    }
  }
}
