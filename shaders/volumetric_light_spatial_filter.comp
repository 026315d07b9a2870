#version 460

#include "volumetric_push_blocks.glsl"

// Smooths the lit froxels within each depth slice with a 3 by 3 binomial
// kernel, edges clamped; with filtering off it copies them unchanged, since
// the integration reads this volume either way.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler3D light_scattering;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image3D light_scattering_filtered;

layout(push_constant) uniform Push {
  VolumetricSpatialFilterBlock block;
};

void main() {
  const ivec3 cell = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(uvec3(cell), block.grid_size))) return;
  const vec3 texel_size = 1.0 / vec3(block.grid_size);
  const vec3 centre = (vec3(cell) + 0.5) * texel_size;
  if (block.enable_spatial_filtering == 0) {
    imageStore(light_scattering_filtered, cell, textureLod(light_scattering, centre, 0.0));
    return;
  }
  // Sampled at texel centres, so the linear filter returns the texels themselves.
  const float weights[3] = float[3](0.25, 0.5, 0.25);
  vec4 sum = vec4(0.0);
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      const vec3 offset = vec3(float(x), float(y), 0.0) * texel_size;
      sum += weights[x + 1] * weights[y + 1] * textureLod(light_scattering, centre + offset, 0.0);
    }
  }
  imageStore(light_scattering_filtered, cell, sum);
}
