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
layout(local_size_x = 8, local_size_y = 1, local_size_z = 1) in;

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
// The light system's limit on directional lights.
const uint kMaxDirectionalLights = 2;

// What is the same for every froxel of the frame, worked out once for the
// eight cells an invocation walks: the phase function's constants and the
// directional lights, the shadowed one with its light's projection times view.
PhaseModel frame_phase;
uint frame_directional_count;
vec3 frame_directional_travel[kMaxDirectionalLights];
vec3 frame_directional_radiance[kMaxDirectionalLights];
bool frame_directional_shadowed[kMaxDirectionalLights];
mat4 frame_shadow_view_projection;
ivec2 frame_shadow_size;

// The directional light count is not pushed: the records in use are those the
// light system numbered in order, each naming its own view-projection entry.
bool directional_light_in_use(uint index, GpuDirectionalLight light) {
  return light.view_projection == index && light.intensity > 0.0 && dot(light.direction, light.direction) > 0.5;
}

void prepare_frame() {
  frame_phase = phase_model(block.phase_type, block.phase_anisotropy);
  frame_shadow_size = textureSize(shadow_map, 0);
  uint count = 0;
  const uint records = min(uint(directional_lights.length()), kMaxDirectionalLights);
  for (uint i = 0; i < records; ++i) {
    const GpuDirectionalLight light = directional_lights[i];
    if (!directional_light_in_use(i, light)) continue;
    frame_directional_travel[count] = -normalize(light.direction);
    frame_directional_radiance[count] = light.color * light.intensity;
    // Only the first directional light has a shadow map.
    frame_directional_shadowed[count] = i == 0u && light.view_projection < uint(light_view_projections.length());
    if (frame_directional_shadowed[count]) {
      const LightViewProj matrices = light_view_projections[light.view_projection];
      frame_shadow_view_projection = matrices.proj * matrices.view;
    }
    ++count;
  }
  frame_directional_count = count;
}

float directional_visibility(vec3 position) {
  const vec4 clip = frame_shadow_view_projection * vec4(position, 1.0);
  const vec3 ndc = clip.xyz / clip.w;
  const vec2 uv = ndc.xy * 0.5 + 0.5;
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0))) || ndc.z > 1.0) return 1.0;
  const ivec2 size = frame_shadow_size;
  const float occluder = texelFetch(shadow_map, min(ivec2(uv * vec2(size)), size - 1), 0).r;
  return ndc.z > occluder + kShadowBias ? 0.0 : 1.0;
}

// In-scattered light at a froxel's position from every light.
vec3 scattered_light(vec3 position, vec3 to_viewer) {
  const PhaseModel phase = frame_phase;
  vec3 light = vec3(0.0);
  for (uint i = 0; i < frame_directional_count; ++i) {
    const float visibility = frame_directional_shadowed[i] ? directional_visibility(position) : 1.0;
    light += frame_directional_radiance[i] * (phase_evaluate(phase, dot(frame_directional_travel[i], to_viewer)) *
                                              visibility);
  }
  const uint point_count = min(block.point_light_count, uint(point_lights.length()));
  for (uint i = 0; i < point_count; ++i) {
    const GpuPointLight point = point_lights[i];
    const vec3 offset = position - point.position;
    const float distance = length(offset);
    light += point.color * point.intensity * distance_attenuation(distance, point.range) *
             phase_evaluate(phase, dot(offset / max(distance, 1e-4), to_viewer));
  }
  const uint spot_count = min(block.spot_light_count, uint(spot_lights.length()));
  for (uint i = 0; i < spot_count; ++i) {
    const GpuSpotLight spot = spot_lights[i];
    const vec3 offset = position - spot.position;
    const float distance = length(offset);
    const vec3 travel = offset / max(distance, 1e-4);
    const float cone = spot_cone(dot(travel, normalize(spot.direction)), spot.inner_cone_cos, spot.outer_cone_cos);
    light += spot.color * spot.intensity * distance_attenuation(distance, spot.range) * cone *
             phase_evaluate(phase, dot(travel, to_viewer));
  }
  return light;
}

void main() {
  const VolumetricHeader header = block.header;
  const ivec3 start = froxel_walk_start(gl_WorkGroupID, gl_LocalInvocationID.x);
  if (any(greaterThanEqual(uvec2(start.xy), header.grid_size.xy))) return;
  prepare_frame();
  const vec2 uv = (vec2(start.xy) + 0.5) / vec2(header.grid_size.xy);
  const FroxelRay ray = froxel_ray(froxel_rays(block.inv_view_proj), uv, block.inv_view_proj, header.znear);
  const vec3 eye = camera.inv_view[3].xyz;
  for (int i = 0; i < kFroxelCellsPerInvocation; ++i) {
    const ivec3 cell = start + ivec3(0, 0, i);
    if (uint(cell.z) >= header.grid_size.z) return;
    const vec4 medium = texelFetch(froxel_data, cell, 0);
    const float jitter = froxel_jitter(cell, header.frame, header.noise_scale, header.noise_type, blue_noise);
    const float slice = froxel_cell_coordinate(cell, header.grid_size, jitter).z;
    const vec3 position = ray.origin + ray.step * froxel_view_depth(slice, header.znear, header.zfar);
    const vec3 light = scattered_light(position, normalize(eye - position));
    imageStore(light_scattering, cell, vec4(medium.rgb * light, medium.a));
  }
}
