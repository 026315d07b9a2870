#version 460
#extension GL_EXT_control_flow_attributes : require

#include "directional_shadow.glsl"
#include "froxel_grid.glsl"
#include "gpu_records.glsl"
#include "light_falloff.glsl"
#include "phase_functions.glsl"
#include "pre_exposure.glsl"
#include "volumetric_push_blocks.glsl"

// Lights every froxel: the light that its medium scatters towards the camera
// from the directional lights, the point lights and the spot lights. Writes
// the medium's source function (rgb), the light it sends towards the camera
// per unit of extinction, and the extinction (a). Only the first directional
// light has a shadow map; the fog takes the others unshadowed.
//
// Light per unit of extinction is the radiance a thick stretch of the medium
// tends to, whatever its density, and is stored pre-exposed as the lit scene
// is: so the half floats hold the fog towards the sun in the densest medium.
//
// An invocation walks eight cells of one column (froxel_grid.glsl): the ray,
// the directional lights' phases and the shadow map's ray are worked out once
// for them, and each punctual light's record is read once for the eight.
layout(local_size_x = 8, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform Camera {
  PerFrameData camera;
};
layout(set = 1, binding = 0) uniform sampler2D blue_noise;
layout(set = 1, binding = 1) uniform sampler3D froxel_data;
layout(set = 1, binding = 2) uniform sampler2D shadow_map;
layout(set = 1, binding = 3, rgba16f) uniform writeonly image3D light_scattering;
// The metered average luminance that this frame's pre-exposure follows.
layout(set = 1, binding = 4) uniform sampler2D luminance_average;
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

const int kCells = kFroxelCellsPerInvocation;

// The directional light count is not pushed: the records in use are those the
// light system numbered in order, each naming its own view-projection entry.
bool directional_light_in_use(uint index, GpuDirectionalLight light) {
  return light.view_projection == index && light.intensity > 0.0 && dot(light.direction, light.direction) > 0.5;
}

// The first directional light's shadow map (its view-projection is entry 0)
// along one froxel ray: the clip position at a view depth d is origin + step
// * d. The comparison leaves the slack in world terms that the lighting pass
// leaves a surface (a fraction of a texel; a cell of the medium has no plane
// to follow).
struct ShadowRay {
  vec4 origin;
  vec4 step;
  float slack;
};

ShadowRay shadow_ray(FroxelRay ray) {
  const LightViewProj light = light_view_projections[0];
  const mat4 clip = light.proj * light.view;
  return ShadowRay(clip * vec4(ray.origin, 1.0), clip * vec4(ray.step, 0.0),
                   shadow_depth_slack(light, textureSize(shadow_map, 0)));
}

// Whether the first light reaches the point at view depth d of the ray.
float shadow_visibility(ShadowRay ray, float view_depth) {
  const vec4 clip = ray.origin + ray.step * view_depth;
  const vec3 ndc = clip.xyz / clip.w;
  const vec2 uv = ndc.xy * 0.5 + 0.5;
  // Outside the map nothing was drawn that could cast a shadow.
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0))) || ndc.z > 1.0) return 1.0;
  const ivec2 size = textureSize(shadow_map, 0);
  const ivec2 texel = min(ivec2(uv * vec2(size)), size - 1);
  return ndc.z <= texelFetch(shadow_map, texel, 0).r + ray.slack ? 1.0 : 0.0;
}

// A punctual light's intensity, travel and range as the cells need them.
struct PunctualLight {
  vec3 intensity;  // colour times intensity
  vec3 position;
  float inverse_range_squared;  // 0 for a light without range
};

PunctualLight punctual_light(vec3 color, float intensity, vec3 position, float range) {
  return PunctualLight(color * intensity, position, range > 0.0 ? 1.0 / (range * range) : 0.0);
}

// Light from a punctual light scattered at `position` towards the viewer, and
// the direction it travels there: one inverse square root and no division.
vec3 punctual_scattering(PunctualLight light, PhaseModel phase, vec3 position, vec3 to_viewer, out vec3 travel) {
  const vec3 offset = position - light.position;
  const float distance_squared = dot(offset, offset);
  const float inverse_distance = inversesqrt(max(distance_squared, 1e-8));
  travel = offset * inverse_distance;
  return light.intensity *
         (distance_attenuation_squared(distance_squared, min(inverse_distance * inverse_distance, 1e4),
                                       light.inverse_range_squared) *
          phase_evaluate(phase, dot(travel, to_viewer)));
}

// The light that reaches the cells of the walk from `start` from every light
// and turns towards the camera, per unit of the medium's scattering.
void walk_light(VolumetricHeader header, ivec3 start, out vec3 light[kCells]) {
  const PhaseModel phase = phase_model(block.phase_type, block.phase_anisotropy);
  const vec2 uv = (vec2(start.xy) + 0.5) / vec2(header.grid_size.xy);
  const FroxelRay ray = froxel_ray(froxel_rays(block.inv_view_proj), uv, block.inv_view_proj, header.znear);
  // The light that reaches the camera from a cell travels back along the ray.
  const vec3 to_viewer = -normalize(ray.step);

  // Each cell's depth and place.
  float jitter[kCells];
  froxel_jitters(start, header.frame, header.noise_scale, header.noise_type, blue_noise, jitter);
  float view_depth[kCells];
  vec3 position[kCells];
  [[unroll]] for (int i = 0; i < kCells; ++i) {
    const float slice = froxel_cell_coordinate(start + ivec3(0, 0, i), header.grid_size, jitter[i]).z;
    view_depth[i] = froxel_view_depth(slice, header.znear, header.zfar);
    position[i] = ray.origin + ray.step * view_depth[i];
    light[i] = vec3(0.0);
  }

  // The directional lights: one phase for the whole column.
  for (uint d = 0u; d < uint(directional_lights.length()); ++d) {
    const GpuDirectionalLight record = directional_lights[d];
    if (!directional_light_in_use(d, record)) continue;
    const vec3 scattered =
        record.color * record.intensity * phase_evaluate(phase, dot(-normalize(record.direction), to_viewer));
    if (d == 0u) {
      const ShadowRay shadow = shadow_ray(ray);
      [[unroll]] for (int i = 0; i < kCells; ++i) light[i] += scattered * shadow_visibility(shadow, view_depth[i]);
    } else {
      [[unroll]] for (int i = 0; i < kCells; ++i) light[i] += scattered;
    }
  }

  // The punctual lights, up to the pushed counts: records past them may be stale.
  const uint point_count = min(block.point_light_count, uint(point_lights.length()));
  for (uint p = 0u; p < point_count; ++p) {
    const GpuPointLight record = point_lights[p];
    const PunctualLight point = punctual_light(record.color, record.intensity, record.position, record.range);
    [[unroll]] for (int i = 0; i < kCells; ++i) {
      vec3 travel;
      light[i] += punctual_scattering(point, phase, position[i], to_viewer, travel);
    }
  }
  const uint spot_count = min(block.spot_light_count, uint(spot_lights.length()));
  for (uint s = 0u; s < spot_count; ++s) {
    const GpuSpotLight record = spot_lights[s];
    const PunctualLight spot = punctual_light(record.color, record.intensity, record.position, record.range);
    const vec3 forward = normalize(record.direction);
    [[unroll]] for (int i = 0; i < kCells; ++i) {
      vec3 travel;
      const vec3 arriving = punctual_scattering(spot, phase, position[i], to_viewer, travel);
      light[i] += arriving * spot_cone(dot(travel, forward), record.inner_cone_cos, record.outer_cone_cos);
    }
  }
}

void main() {
  const VolumetricHeader header = block.header;
  const ivec3 start = froxel_walk_start(gl_WorkGroupID, gl_LocalInvocationID.x);

  // The cells' media first: a cell whose medium scatters nothing sends no
  // light towards the camera, whatever reaches it, so a walk whose cells all
  // scatter nothing (thin height fog far above the ground stores zeros) skips
  // its lights.
  vec4 medium[kCells];
  bool scatters = false;
  [[unroll]] for (int i = 0; i < kCells; ++i) {
    medium[i] = texelFetch(froxel_data, min(start + ivec3(0, 0, i), ivec3(header.grid_size) - 1), 0);
    scatters = scatters || any(notEqual(medium[i].rgb, vec3(0.0)));
  }

  vec3 light[kCells];
  if (scatters) {
    walk_light(header, start, light);
  } else {
    [[unroll]] for (int i = 0; i < kCells; ++i) light[i] = vec3(0.0);
  }

  const float exposure = pre_exposure(texelFetch(luminance_average, ivec2(0), 0).r);
  [[unroll]] for (int i = 0; i < kCells; ++i) {
    const ivec3 cell = start + ivec3(0, 0, i);
    if (all(lessThan(uvec3(cell), header.grid_size))) {
      // The share of the extinction that scatters (the albedo), times the light.
      const vec3 albedo = medium[i].a > 0.0 ? medium[i].rgb / medium[i].a : vec3(0.0);
      // A light's singular point, or an exposure that trails a sudden change,
      // can pass a half float; a device need not clamp the store.
      const vec3 source = min(albedo * light[i] * exposure, vec3(65504.0));
      imageStore(light_scattering, cell, vec4(source, medium[i].a));
    }
  }
}
