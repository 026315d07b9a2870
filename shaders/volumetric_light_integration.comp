#version 460

#include "froxel_grid.glsl"
#include "volumetric_push_blocks.glsl"

// Accumulates each froxel column front to back: every cell receives the light
// scattered towards the camera from the near plane up to its far face (rgb,
// pre-exposed as its source function is) and the transmittance over that
// stretch (a). The slices are spaced in view depth, but light crosses a cell
// along the column's ray, which off the view axis of a perspective camera is
// longer than the cell is deep.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler3D light_scattering_filtered;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image3D integrated_scattering;

layout(push_constant) uniform Push {
  VolumetricIntegrationBlock block;
};

void main() {
  const ivec2 column = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(uvec2(column), block.grid_size.xy))) return;
  const vec2 uv = (vec2(column) + 0.5) / vec2(block.grid_size.xy);
  // The ray's length per unit of view depth: 1 / cos of its angle to the view axis.
  const float ray_length =
      length(froxel_ray(froxel_rays(block.inv_view_proj), uv, block.inv_view_proj, block.znear).step);
  vec3 scattered = vec3(0.0);
  float transmittance = 1.0;
  float near_face = froxel_view_depth(0.0, block.znear, block.zfar);
  for (int z = 0; z < int(block.grid_size.z); ++z) {
    const float far_face = froxel_view_depth(float(z + 1) / float(block.grid_size.z), block.znear, block.zfar);
    const float thickness = (far_face - near_face) * ray_length;
    near_face = far_face;
    const vec4 cell = texelFetch(light_scattering_filtered, ivec3(column, z), 0);
    const float extinction = max(cell.a, 0.0);
    // The cell's source function integrated across its own extinction
    // (Hillaire's energy-conserving step): what the cell takes out of the
    // light behind it, it gives back as its own. Bounded by the source, so
    // no density overflows it; clear air keeps the transmittance exactly 1.
    const float cell_transmittance = exp(-extinction * thickness);
    scattered += transmittance * cell.rgb * (1.0 - cell_transmittance);
    transmittance *= cell_transmittance;
    imageStore(integrated_scattering, ivec3(column, z), vec4(scattered, transmittance));
  }
}
