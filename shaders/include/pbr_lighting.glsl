// Deferred lighting of the G-buffer into "Scene Lit", one invocation per pixel.
// Compiled twice: pbr_lighting.comp without ray queries (ray tracing disabled,
// or no top-level structure built yet) and pbr_lighting_ray_query.comp with
// LIGHTING_RAY_QUERY defined, which also shadows point and spot lights by
// tracing towards them through the scene's top-level structure.
#ifndef VELMORA_PBR_LIGHTING_GLSL
#define VELMORA_PBR_LIGHTING_GLSL

#include "alpha_mask.glsl"
#include "froxel_grid.glsl"
#include "gbuffer.glsl"
#include "directional_shadow.glsl"
#include "gpu_records.glsl"
#include "light_falloff.glsl"
#include "luminance_unit.glsl"
#include "pbr_brdf.glsl"
#include "pre_exposure.glsl"
#include "render_params.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) uniform Camera { PerFrameData frame; };

layout(set = 1, binding = 0) uniform samplerCube environment_map;
layout(set = 1, binding = 1) uniform samplerCube irradiance_map;
layout(set = 1, binding = 2) uniform sampler2D brdf_lut;
// The metered average luminance that this frame's pre-exposure follows.
layout(set = 1, binding = 3) uniform sampler2D luminance_average;

layout(set = 2, binding = 0) readonly buffer LightViewProjections { LightViewProj light_view_proj[]; };
layout(set = 2, binding = 1) readonly buffer DirectionalLights { GpuDirectionalLight directional_lights[]; };
layout(set = 2, binding = 2) readonly buffer PointLights { GpuPointLight point_lights[]; };
layout(set = 2, binding = 3) readonly buffer SpotLights { GpuSpotLight spot_lights[]; };

layout(set = 3, binding = 0, rgba16f) uniform readonly image2D gbuffer_1;
layout(set = 3, binding = 1, rgba16f) uniform readonly image2D gbuffer_2;
layout(set = 3, binding = 2, rgba16f) uniform readonly image2D gbuffer_3;
layout(set = 3, binding = 3) uniform sampler2D gbuffer_depth;
layout(set = 3, binding = 4) uniform sampler2D shadow_map;
layout(set = 3, binding = 5) uniform sampler3D integrated_scattering;
layout(set = 3, binding = 6, r16f) uniform readonly image2D ambient_occlusion;
layout(set = 3, binding = 7, rgba16f) uniform writeonly image2D scene_lit;
#ifdef LIGHTING_RAY_QUERY
layout(set = 3, binding = 8) uniform accelerationStructureEXT tlas;
// What a shadow ray needs to see through the cut-outs of alpha-masked surfaces.
layout(set = 4, binding = 0, std430) readonly buffer TracedSurfaces { TracedSurface traced_surfaces[]; };
layout(set = 4, binding = 1, std430) readonly buffer Indices { uint indices[]; };
layout(set = 4, binding = 2, std430) readonly buffer VertexData { GpuVertexData vertex_data[]; };
layout(set = 4, binding = 3, std430) readonly buffer Materials { MaterialConstants materials[]; };
layout(set = 4, binding = 4) uniform sampler2D pbr_textures[PBR_TEXTURE_COUNT];
#endif

layout(push_constant) uniform Push { LightingParams params; };

// Option indices of the editor's lists.
const int DEBUG_NONE = 0;
const int DEBUG_ALBEDO = 1;
const int DEBUG_NORMALS = 2;
const int DEBUG_EMISSIVE = 3;
const int DEBUG_OCCLUSION_ROUGH_METAL = 4;
const int DEBUG_OCCLUSION = 5;
const int DEBUG_ROUGH = 6;
const int DEBUG_METAL = 7;
const int DEBUG_WORLD_POSITION = 8;
const int DEBUG_DEPTH = 9;
const int DEBUG_LIGHT_SPACE_POSITION = 10;

const int SHADING_ALL = 0;
const int SHADING_DIRECTIONAL = 1;
const int SHADING_POINT = 2;
const int SHADING_SPOT = 3;

const int SHADOWS_ON = 0;

const int IBL_FULL = 0;
const int IBL_DIFFUSE = 1;
const int IBL_SPECULAR = 2;

// Shadow rays start this far off the surface so that they do not hit it.
const float SHADOW_RAY_OFFSET = 0.01;
// How far a shadow ray towards a directional light looks for an occluder.
const float DIRECTIONAL_SHADOW_RAY_LENGTH = 1.0e5;

bool shading_includes(int kind) { return params.shading_mode == SHADING_ALL || params.shading_mode == kind; }

#ifdef LIGHTING_RAY_QUERY
// Whether the ray's candidate triangle is solid where the ray crosses it.
// Only the instances of alpha-masked surfaces are non-opaque, so the candidate
// is one of theirs: its base colour's alpha at the crossing decides, the texture read at
// its finest level (a ray has no footprint to filter over).
bool candidate_is_solid(rayQueryEXT query) {
  const uint surface_index = rayQueryGetIntersectionInstanceCustomIndexEXT(query, false);
  if (surface_index >= uint(traced_surfaces.length())) return true;
  const TracedSurface surface = traced_surfaces[surface_index];
  const MaterialConstants mat = materials[min(surface.material, uint(materials.length()) - 1u)];
  const uint albedo_tex = base_colour_texture(mat);
  float alpha = 1.0;
  if (albedo_tex != NO_TEXTURE) {
    const uint first = surface.first_index + 3u * uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, false));
    const vec2 b = rayQueryGetIntersectionBarycentricsEXT(query, false);
    const vec2 uv = unpackHalf2x16(vertex_data[indices[first]].uv) * (1.0 - b.x - b.y) +
                    unpackHalf2x16(vertex_data[indices[first + 1u]].uv) * b.x +
                    unpackHalf2x16(vertex_data[indices[first + 2u]].uv) * b.y;
    alpha = textureLod(pbr_textures[nonuniformEXT(albedo_tex)], uv, 0.0).a;
  }
  return alpha_passes(mat, alpha);
}
#endif

// 0 when the scene holds geometry between p and a light `distance` away along l.
float traced_visibility(vec3 p, vec3 n, vec3 l, float distance) {
#ifdef LIGHTING_RAY_QUERY
  const vec3 origin = p + n * SHADOW_RAY_OFFSET;
  rayQueryEXT query;
  rayQueryInitializeEXT(query, tlas, gl_RayFlagsTerminateOnFirstHitEXT, 0xFF, origin, 0.0, l,
                        max(distance - SHADOW_RAY_OFFSET, 0.0));
  while (rayQueryProceedEXT(query)) {
    if (rayQueryGetIntersectionTypeEXT(query, false) == gl_RayQueryCandidateIntersectionTriangleEXT &&
        candidate_is_solid(query)) {
      rayQueryConfirmIntersectionEXT(query);
    }
  }
  return rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionNoneEXT ? 1.0 : 0.0;
#else
  return 1.0;
#endif
}

// The shadow map is rendered for the first directional light alone; the
// others are shadowed by rays where the scene can be traced, else not at all.
float directional_visibility(uint index, GpuDirectionalLight light, vec3 p, vec3 facet_normal) {
  if (params.shadow_mode != SHADOWS_ON) return 1.0;
  if (index != 0u) return traced_visibility(p, facet_normal, normalize(light.direction), DIRECTIONAL_SHADOW_RAY_LENGTH);
  if (light.view_projection >= uint(light_view_proj.length())) return 1.0;
  return shadow_map_visibility(shadow_map, light_view_proj[light.view_projection], p, facet_normal);
}

vec3 directional_light(GBufferSurface s, vec3 p, vec3 v, vec3 facet_normal) {
  vec3 sum = vec3(0.0);
  const uint count = min(params.num_dir_lights, uint(directional_lights.length()));
  for (uint i = 0; i < count; ++i) {
    const GpuDirectionalLight light = directional_lights[i];
    const vec3 l = normalize(light.direction);
    if (dot(s.normal, l) <= 0.0) continue;
    const float visibility = directional_visibility(i, light, p, facet_normal);
    if (visibility <= 0.0) continue;
    sum += direct_brdf(s.normal, v, l, light.color * light.intensity * visibility, s.albedo, s.metallic, s.roughness);
  }
  return sum;
}

vec3 point_light(GBufferSurface s, vec3 p, vec3 v) {
  vec3 sum = vec3(0.0);
  const uint count = min(params.num_point_lights, uint(point_lights.length()));
  for (uint i = 0; i < count; ++i) {
    const GpuPointLight light = point_lights[i];
    const vec3 to_light = light.position - p;
    const float distance = length(to_light);
    const float attenuation = distance_attenuation(distance, light.range);
    if (attenuation <= 0.0 || distance <= 0.0) continue;
    const vec3 l = to_light / distance;
    if (dot(s.normal, l) <= 0.0) continue;
    float visibility = 1.0;
    if (params.shadow_mode == SHADOWS_ON) visibility = traced_visibility(p, s.normal, l, distance);
    sum += direct_brdf(s.normal, v, l, light.color * light.intensity * attenuation * visibility, s.albedo, s.metallic,
                       s.roughness);
  }
  return sum;
}

vec3 spot_light(GBufferSurface s, vec3 p, vec3 v) {
  vec3 sum = vec3(0.0);
  const uint count = min(params.num_spot_lights, uint(spot_lights.length()));
  for (uint i = 0; i < count; ++i) {
    const GpuSpotLight light = spot_lights[i];
    const vec3 to_light = light.position - p;
    const float distance = length(to_light);
    if (distance <= 0.0) continue;
    const vec3 l = to_light / distance;
    const float cone = spot_cone(dot(-l, normalize(light.direction)), light.inner_cone_cos, light.outer_cone_cos);
    const float attenuation = distance_attenuation(distance, light.range) * cone;
    if (attenuation <= 0.0 || dot(s.normal, l) <= 0.0) continue;
    float visibility = 1.0;
    if (params.shadow_mode == SHADOWS_ON) visibility = traced_visibility(p, s.normal, l, distance);
    sum += direct_brdf(s.normal, v, l, light.color * light.intensity * attenuation * visibility, s.albedo, s.metallic,
                       s.roughness);
  }
  return sum;
}

// Split-sum image-based lighting: the irradiance map for the diffuse part; for
// the specular part the environment's radiance over the GGX lobe, which its
// upload prefilters into one level a roughness (level i of n: roughness
// i / (n - 1)), with the BRDF table (scale in red, bias in green, addressed by
// N.V and roughness).
vec3 image_based_light(GBufferSurface s, vec3 v) {
  const float n_dot_v = clamp(dot(s.normal, v), 0.0, 1.0);
  const vec3 f0 = base_reflectance(s.albedo, s.metallic);
  const vec3 f = fresnel_schlick_roughness(n_dot_v, f0, s.roughness);
  const vec3 kd = (vec3(1.0) - f) * (1.0 - s.metallic);

  vec3 ambient = vec3(0.0);
  if (params.ibl_mode == IBL_FULL || params.ibl_mode == IBL_DIFFUSE) {
    ambient += kd * s.albedo * texture(irradiance_map, s.normal).rgb;
  }
  if (params.ibl_mode == IBL_FULL || params.ibl_mode == IBL_SPECULAR) {
    // Rough lobes lean from the mirror direction towards the normal; read
    // the level there (Lagarde and de Rousiers 2014, "Moving Frostbite to
    // PBR", the specular dominant direction, with alpha = roughness^2).
    const float alpha = s.roughness * s.roughness;
    const float smoothness = 1.0 - alpha;
    const vec3 r = normalize(mix(s.normal, reflect(-v, s.normal), smoothness * (sqrt(smoothness) + alpha)));
    const float lod = s.roughness * float(textureQueryLevels(environment_map) - 1);
    const vec3 prefiltered = textureLod(environment_map, r, lod).rgb;
    const vec2 split_sum = texture(brdf_lut, vec2(n_dot_v, s.roughness)).rg;
    ambient += prefiltered * (f0 * split_sum.x + split_sum.y);
  }
  return ambient;
}

float screen_space_occlusion(ivec2 pixel, ivec2 size) {
  const ivec2 ao_size = imageSize(ambient_occlusion);
  const ivec2 ao_pixel = clamp(pixel * ao_size / max(size, ivec2(1)), ivec2(0), ao_size - 1);
  return imageLoad(ambient_occlusion, ao_pixel).r;
}

vec3 debug_view(GBufferSurface s, vec3 p, float depth) {
  switch (params.debug_mode) {
    case DEBUG_ALBEDO: return s.albedo;
    case DEBUG_NORMALS: return s.normal * 0.5 + 0.5;
    case DEBUG_EMISSIVE: return s.emissive;
    case DEBUG_OCCLUSION_ROUGH_METAL: return vec3(s.occlusion, s.roughness, s.metallic);
    case DEBUG_OCCLUSION: return vec3(s.occlusion);
    case DEBUG_ROUGH: return vec3(s.roughness);
    case DEBUG_METAL: return vec3(s.metallic);
    case DEBUG_WORLD_POSITION: return p;
    case DEBUG_DEPTH: return vec3(depth);
    case DEBUG_LIGHT_SPACE_POSITION: {
      const uint count = min(params.num_dir_lights, uint(directional_lights.length()));
      if (count == 0) return vec3(0.0);
      const uint view_projection = directional_lights[0].view_projection;
      if (view_projection >= uint(light_view_proj.length())) return vec3(0.0);
      return light_space_position(light_view_proj[view_projection], p);
    }
  }
  return vec3(0.0);
}

void main() {
  const ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  const ivec2 size = imageSize(scene_lit);
  if (any(greaterThanEqual(pixel, size))) return;

  const vec2 uv = (vec2(pixel) + 0.5) / vec2(size);
  const float depth = texture(gbuffer_depth, uv).r;
  // The sky pass fills what the geometry left empty.
  if (gbuffer_is_background(depth, frame.proj)) {
    imageStore(scene_lit, pixel, vec4(0.0));
    return;
  }

  GBufferSurface s = gbuffer_surface(imageLoad(gbuffer_1, pixel), imageLoad(gbuffer_2, pixel),
                                     imageLoad(gbuffer_3, pixel));
  s.normal = normalize(s.normal);
  const vec3 p = world_position_from_depth(uv, depth, params.inv_viewProj);

  // Luminance is stored pre-exposed, so that the half floats hold it whatever the scene's brightness.
  const float exposure = pre_exposure(texelFetch(luminance_average, ivec2(0), 0).r);
  if (params.debug_mode != DEBUG_NONE) {
    // A debug value of 1 is written as the luminance unit, about as bright as
    // the sky, so that the exposure meter shows the views as it shows the
    // scene: 0.5 and 1 come out mid-grey and bright, 0 black.
    const vec3 shown = debug_view(s, p, depth) * LUMINANCE_UNIT * exposure;
    imageStore(scene_lit, pixel, vec4(clamp(shown, vec3(-65504.0), vec3(65504.0)), 1.0));
    return;
  }

  const vec3 camera = frame.inv_view[3].xyz;
  // An orthographic camera's rays are parallel (clip w does not follow view
  // depth): every pixel looks along the camera's forward axis, and the facet
  // normal below faces the viewer by it too.
  const bool orthographic = projection_is_orthographic(frame.proj);
  const vec3 v = orthographic ? normalize(frame.inv_view[2].xyz) : normalize(camera - p);

  // The G-buffer holds emissive values as glTF gives them, relative.
  vec3 color = s.emissive * LUMINANCE_UNIT;
  if (shading_includes(SHADING_DIRECTIONAL)) {
    const ivec2 depth_pixel = ivec2(uv * vec2(textureSize(gbuffer_depth, 0)));
    const vec3 facet_normal =
        gbuffer_facet_normal(gbuffer_depth, depth_pixel, p, v, frame.proj, params.inv_viewProj, s.normal);
    color += directional_light(s, p, v, facet_normal);
  }
  if (shading_includes(SHADING_POINT)) color += point_light(s, p, v);
  if (shading_includes(SHADING_SPOT)) color += spot_light(s, p, v);
  color += image_based_light(s, v) * s.occlusion * screen_space_occlusion(pixel, size);

  // Fog between the camera and the surface; its light is held pre-exposed
  // already, so it joins the surface's once that is.
  const float view_depth = -(frame.view * vec4(p, 1.0)).z;
  const vec4 scattering =
      integrated_scattering_at(integrated_scattering, uv, froxel_slice(view_depth, frame.znear, frame.zfar));
  color = apply_volumetric_scattering(color * exposure, scattering);

  // The pre-exposure keeps even a mirror's glint of the sun in range; the
  // clamp only guards the frames in which the exposure trails a sudden change.
  imageStore(scene_lit, pixel, vec4(min(color, vec3(65504.0)), 1.0));
}

#endif
