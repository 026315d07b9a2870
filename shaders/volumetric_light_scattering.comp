#version 460
#extension GL_EXT_control_flow_attributes : require

#include "directional_shadow.glsl"
#include "froxel_grid.glsl"
#include "gpu_records.glsl"
#include "light_falloff.glsl"
#include "phase_functions.glsl"
#include "volumetric_push_blocks.glsl"

// Lights every froxel: the light that its medium scatters towards the camera
// from the directional lights, the point lights and the spot lights. Writes
// in-scattered light (rgb) and extinction (a). Only the first directional
// light has a shadow map; the fog takes the others unshadowed.
//
// The software device reads a storage buffer once for all lanes only outside
// branches and loops; inside them it reads lane by lane, each with its own
// bounds check. So the frame's directional lights are read at the top level,
// and the eight cells an invocation walks are lit inside each punctual light's
// loop rather than the lights inside each cell's: a light's record is read
// once for eight cells.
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

const int kCells = kFroxelCellsPerInvocation;

// A directional light as the fog sees it; a record not in use scatters nothing.
struct DirectionalTerm {
  vec3 travel;
  vec3 radiance;
  bool in_use;
};

// The directional light count is not pushed: the records in use are those the
// light system numbered in order, each naming its own view-projection entry.
bool directional_light_in_use(uint index, GpuDirectionalLight light) {
  return all(bvec3(light.view_projection == index, light.intensity > 0.0, dot(light.direction, light.direction) > 0.5));
}

// Record `index` of the light system's two, read without a branch.
DirectionalTerm directional_term(uint index) {
  const uint records = uint(directional_lights.length());
  const GpuDirectionalLight light = directional_lights[min(index, max(records, 1u) - 1u)];
  const bool in_use = all(bvec2(index < records, directional_light_in_use(index, light)));
  return DirectionalTerm(mix(vec3(0.0, -1.0, 0.0), -normalize(light.direction), bvec3(in_use)),
                         mix(vec3(0.0), light.color * light.intensity, bvec3(in_use)), in_use);
}

// The first light's shadow map along one froxel ray: its clip position at a
// view depth d is origin + step * d, one multiply-add a cell. The comparison
// leaves the slack in world terms that the lighting pass leaves a surface (a
// fraction of a texel; a cell of the medium has no plane to follow).
struct ShadowRay {
  vec4 origin;
  vec4 step;
  float slack;
  bool shadowed;
};

// Only the first directional light has a shadow map; in use, it names entry 0.
// A constant index: one read from the buffer for all lanes, where an index
// read from a buffer would be read lane by lane.
ShadowRay shadow_ray(FroxelRay ray, DirectionalTerm first) {
  const LightViewProj matrices = light_view_projections[0];
  return ShadowRay(matrices.proj * (matrices.view * vec4(ray.origin, 1.0)),
                   matrices.proj * (matrices.view * vec4(ray.step, 0.0)),
                   shadow_depth_slack(matrices, textureSize(shadow_map, 0)), first.in_use);
}

// The first light's shadow-map test at the cells' view depths, for the cells
// that scatter (`tested`); the others are lit. The texels are found first and
// then read in one run, so that the software device overlaps the reads' waits
// on memory. A read costs a wait on memory mostly where it lands far from the
// others (the map is fitted to the whole frustum, so far cells land texels
// apart): a cell that needs no test reads texel 0 instead, one cache line for
// all, and a walk in which no cell needs one reads nothing. Conditions here and
// in the frame's lights are combined with any() and all(), not || and &&, whose
// short circuits become branches that the software device runs under lane masks.
void directional_visibilities(ShadowRay ray, float view_depth[kCells], bool scatters[kCells],
                              out float visibility[kCells]) {
  const ivec2 size = textureSize(shadow_map, 0);
  ivec2 texel[kCells];
  float depth[kCells];
  bool tested[kCells];
  bool any_tested = false;
  [[unroll]] for (int i = 0; i < kCells; ++i) {
    const vec4 clip = ray.origin + ray.step * view_depth[i];
    const vec3 ndc = clip.xyz / clip.w;
    const vec2 uv = ndc.xy * 0.5 + 0.5;
    // Outside the map nothing was drawn that could cast a shadow.
    const bool outside = any(bvec3(any(lessThan(uv, vec2(0.0))), any(greaterThanEqual(uv, vec2(1.0))), ndc.z > 1.0));
    tested[i] = all(bvec3(ray.shadowed, scatters[i], !outside));
    any_tested = any(bvec2(any_tested, tested[i]));
    texel[i] = tested[i] ? floor_to_int(clamp(uv * vec2(size), vec2(0.0), vec2(size - 1))) : ivec2(0);
    depth[i] = ndc.z;
  }
  float occluder[kCells];
  [[unroll]] for (int i = 0; i < kCells; ++i) occluder[i] = 1.0;
  if (any_tested) {
    [[unroll]] for (int i = 0; i < kCells; ++i) occluder[i] = texelFetch(shadow_map, texel[i], 0).r;
  }
  [[unroll]] for (int i = 0; i < kCells; ++i) {
    visibility[i] = float(any(bvec2(!tested[i], depth[i] <= occluder[i] + ray.slack)));
  }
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

// The light that reaches the cells of one walk from every light and turns
// towards the camera, per unit of the medium's scattering.
void walk_light(VolumetricHeader header, ivec3 start, FroxelRay ray, PhaseModel phase, DirectionalTerm sun,
                DirectionalTerm second, ShadowRay shadow, bool scatters[kCells], PunctualLight first_point,
                bool has_point, out vec3 light[kCells]) {
  // The light that reaches the camera from a cell travels back along the ray,
  // so the directional lights' phases hold for the whole column.
  const vec3 to_viewer = -normalize(ray.step);
  const vec3 sun_scattering = sun.radiance * phase_evaluate(phase, dot(sun.travel, to_viewer));
  const vec3 second_scattering = second.radiance * phase_evaluate(phase, dot(second.travel, to_viewer));
  // Each cell's depth, then its shadow-map test.
  float jitter[kCells];
  froxel_jitters(start, header.frame, header.noise_scale, header.noise_type, blue_noise, jitter);
  float view_depth[kCells];
  [[unroll]] for (int i = 0; i < kCells; ++i) {
    const float slice = froxel_cell_coordinate(start + ivec3(0, 0, i), header.grid_size, jitter[i]).z;
    view_depth[i] = froxel_view_depth(slice, header.znear, header.zfar);
  }
  float visibility[kCells];
  directional_visibilities(shadow, view_depth, scatters, visibility);
  vec3 position[kCells];
  [[unroll]] for (int i = 0; i < kCells; ++i) {
    position[i] = ray.origin + ray.step * view_depth[i];
    light[i] = sun_scattering * visibility[i] + second_scattering;
  }

  // The punctual lights, each read once for the eight cells. On the software
  // device a loop costs about as much as the light it runs, and a loop not
  // entered costs as much again unless an if keeps it out: the first point
  // light comes read from the top level and is added without a loop, and each
  // loop stands behind a test of its count.
  [[unroll]] for (int i = 0; i < kCells; ++i) {
    vec3 travel;
    const vec3 arriving = punctual_scattering(first_point, phase, position[i], to_viewer, travel);
    light[i] += has_point ? arriving : vec3(0.0);
  }
  const uint point_count = min(block.point_light_count, uint(point_lights.length()));
  if (point_count > 1u) {
    for (uint p = 1; p < point_count; ++p) {
      const GpuPointLight record = point_lights[p];
      const PunctualLight point = punctual_light(record.color, record.intensity, record.position, record.range);
      [[unroll]] for (int i = 0; i < kCells; ++i) {
        vec3 travel;
        light[i] += punctual_scattering(point, phase, position[i], to_viewer, travel);
      }
    }
  }
  const uint spot_count = min(block.spot_light_count, uint(spot_lights.length()));
  if (spot_count > 0u) {
    for (uint s = 0; s < spot_count; ++s) {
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
}

void main() {
  const VolumetricHeader header = block.header;
  const ivec3 start = froxel_walk_start(gl_WorkGroupID, gl_LocalInvocationID.x);

  // The cells' media first: a cell whose medium scatters nothing sends no
  // light towards the camera, whatever reaches it, so a walk whose cells all
  // scatter nothing (thin height fog far above the ground stores zeros) skips
  // its lights.
  vec4 medium[kCells];
  bool scatters[kCells];
  bool any_scatters = false;
  [[unroll]] for (int i = 0; i < kCells; ++i) {
    medium[i] = texelFetch(froxel_data, min(start + ivec3(0, 0, i), ivec3(header.grid_size) - 1), 0);
    scatters[i] = any(notEqual(medium[i].rgb, vec3(0.0)));
    any_scatters = any(bvec2(any_scatters, scatters[i]));
  }

  // The frame's phase function and directional lights, read outside the
  // branch; the ray through this column of cells.
  const PhaseModel phase = phase_model(block.phase_type, block.phase_anisotropy);
  const DirectionalTerm sun = directional_term(0u);
  const DirectionalTerm second = directional_term(1u);
  const vec2 uv = (vec2(start.xy) + 0.5) / vec2(header.grid_size.xy);
  const FroxelRay ray = froxel_ray(froxel_rays(block.inv_view_proj), uv, block.inv_view_proj, header.znear);
  const ShadowRay shadow = shadow_ray(ray, sun);
  // A stale record past the count may hold anything: its light is selected
  // away, not multiplied by zero.
  const GpuPointLight point_record = point_lights[0];
  const PunctualLight first_point =
      punctual_light(point_record.color, point_record.intensity, point_record.position, point_record.range);
  const bool has_point = min(block.point_light_count, uint(point_lights.length())) > 0u;

  vec3 light[kCells];
  if (any_scatters) {
    walk_light(header, start, ray, phase, sun, second, shadow, scatters, first_point, has_point, light);
  } else {
    [[unroll]] for (int i = 0; i < kCells; ++i) light[i] = vec3(0.0);
  }

  [[unroll]] for (int i = 0; i < kCells; ++i) {
    const ivec3 cell = start + ivec3(0, 0, i);
    if (all(lessThan(uvec3(cell), header.grid_size))) {
      imageStore(light_scattering, cell, vec4(medium[i].rgb * light[i], medium[i].a));
    }
  }
}
