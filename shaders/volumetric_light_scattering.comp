#version 460

#include "froxel_grid.glsl"
#include "gpu_records.glsl"
#include "light_falloff.glsl"
#include "phase_functions.glsl"
#include "volumetric_push_blocks.glsl"

// Lights every froxel: the light that its medium scatters towards the camera
// from the directional lights, the point lights and the spot lights. Writes
// in-scattered light (rgb) and extinction (a). Only the first directional
// light has a shadow map; the fog takes the others unshadowed.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform Camera {
  PerFrameData camera;
};
layout(set = 1, binding = 0) uniform sampler2D blue_noise;
layout(set = 1, binding = 1) uniform sampler3D froxel_data;
layout(set = 1, binding = 2) uniform sampler2D shadow_map;
layout(set = 1, binding = 3, rgba16f) uniform writeonly image3D light_scattering;
layout(std430, set = 2, binding = 0) readonly buffer LightViewProjections {
  LightViewProj light_view_projections[];
};
layout(std430, set = 2, binding = 1) readonly buffer DirectionalLights {
  GpuDirectionalLight directional_lights[];
};
layout(std430, set = 2, binding = 2) readonly buffer PointLights {
  GpuPointLight point_lights[];
};
layout(std430, set = 2, binding = 3) readonly buffer SpotLights {
  GpuSpotLight spot_lights[];
};

layout(push_constant) uniform Push {
  VolumetricScatteringBlock block;
};

// Directional shadow-map depths are 0..1 with the nearest surface smallest.
const float kShadowBias = 0.0005;

float directional_visibility(uint view_projection, vec3 position) {
  if (view_projection >= uint(light_view_projections.length())) return 1.0;
  const LightViewProj light = light_view_projections[view_projection];
  const vec4 clip = light.proj * light.view * vec4(position, 1.0);
  const vec3 ndc = clip.xyz / clip.w;
  const vec2 uv = ndc.xy * 0.5 + 0.5;
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0))) || ndc.z > 1.0) return 1.0;
  const ivec2 size = textureSize(shadow_map, 0);
  const float occluder = texelFetch(shadow_map, min(ivec2(uv * vec2(size)), size - 1), 0).r;
  return ndc.z > occluder + kShadowBias ? 0.0 : 1.0;
}

float phase(vec3 light_travel, vec3 to_viewer) {
  return phase_function(block.phase_type, dot(light_travel, to_viewer), block.phase_anisotropy);
}

// The directional light count is not pushed: the records in use are those the
// light system numbered in order, each naming its own view-projection entry.
bool directional_light_in_use(uint index, GpuDirectionalLight light) {
  return light.view_projection == index && light.intensity > 0.0 && dot(light.direction, light.direction) > 0.5;
}

void main() {
  const ivec3 cell = ivec3(gl_GlobalInvocationID);
  const VolumetricHeader header = block.header;
  if (any(greaterThanEqual(uvec3(cell), header.grid_size))) return;
  const vec4 medium = texelFetch(froxel_data, cell, 0);
  const float jitter = froxel_jitter(cell, header.frame, header.noise_scale, header.noise_type, blue_noise);
  const vec3 coordinate = froxel_cell_coordinate(cell, header.grid_size, jitter);
  const float view_depth = froxel_view_depth(coordinate.z, header.znear, header.zfar);
  const vec3 position = froxel_world_position(coordinate.xy, view_depth, block.inv_view_proj, header.znear);
  const vec3 eye = camera.inv_view[3].xyz;
  const vec3 to_viewer = normalize(eye - position);

  vec3 light = vec3(0.0);
  for (uint i = 0; i < uint(directional_lights.length()); ++i) {
    const GpuDirectionalLight directional = directional_lights[i];
    if (!directional_light_in_use(i, directional)) continue;
    const vec3 towards_light = normalize(directional.direction);
    const float visibility = i == 0u ? directional_visibility(directional.view_projection, position) : 1.0;
    light += directional.color * directional.intensity * phase(-towards_light, to_viewer) * visibility;
  }
  const uint point_count = min(block.point_light_count, uint(point_lights.length()));
  for (uint i = 0; i < point_count; ++i) {
    const GpuPointLight point = point_lights[i];
    const vec3 offset = position - point.position;
    const float distance = length(offset);
    light += point.color * point.intensity * distance_attenuation(distance, point.range) *
             phase(offset / max(distance, 1e-4), to_viewer);
  }
  const uint spot_count = min(block.spot_light_count, uint(spot_lights.length()));
  for (uint i = 0; i < spot_count; ++i) {
    const GpuSpotLight spot = spot_lights[i];
    const vec3 offset = position - spot.position;
    const float distance = length(offset);
    const vec3 travel = offset / max(distance, 1e-4);
    const float cone = spot_cone(dot(travel, normalize(spot.direction)), spot.inner_cone_cos, spot.outer_cone_cos);
    light += spot.color * spot.intensity * distance_attenuation(distance, spot.range) * cone *
             phase(travel, to_viewer);
  }
  imageStore(light_scattering, cell, vec4(medium.rgb * light, medium.a));
}
