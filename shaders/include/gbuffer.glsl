// What the geometry pass writes into the three G-buffer targets, and how the
// passes that read them get it back. All three are R16G16B16A16_SFLOAT.
//   G Buffer 1: albedo rgb, metallic
//   G Buffer 2: world-space unit normal xyz, roughness
//   G Buffer 3: emissive rgb (strength applied), ambient occlusion
// Pixels the geometry never covered hold the clear value (0, 0, 0, 0), with
// the camera's far depth in "G Buffer Depth" (camera_depth.glsl).
#ifndef VELMORA_GBUFFER_GLSL
#define VELMORA_GBUFFER_GLSL

#include "camera_depth.glsl"

struct GBufferSurface {
  vec3 albedo;
  float metallic;
  vec3 normal;
  float roughness;
  vec3 emissive;
  float occlusion;
};

vec4 gbuffer1(GBufferSurface s) { return vec4(s.albedo, s.metallic); }
vec4 gbuffer2(GBufferSurface s) { return vec4(normalize(s.normal), s.roughness); }
vec4 gbuffer3(GBufferSurface s) { return vec4(s.emissive, s.occlusion); }

GBufferSurface gbuffer_surface(vec4 g1, vec4 g2, vec4 g3) {
  GBufferSurface s;
  s.albedo = g1.rgb;
  s.metallic = g1.a;
  s.normal = g2.xyz;
  s.roughness = g2.a;
  s.emissive = g3.rgb;
  s.occlusion = g3.a;
  return s;
}

// Nothing was drawn where the depth lies at the far plane of the camera `proj`.
bool gbuffer_is_background(float depth, mat4 proj) { return camera_depth_is_far(depth, proj); }

// World position of a pixel centre from its depth; uv in [0, 1] with v down,
// which is Vulkan's framebuffer y once the projection's y is flipped.
vec3 world_position_from_depth(vec2 uv, float depth, mat4 inv_view_proj) {
  vec4 clip = vec4(uv * 2.0 - 1.0, depth, 1.0);
  vec4 world = inv_view_proj * clip;
  return world.xyz / world.w;
}

// The geometric normal of the surface at `pixel` (world position p), facing
// the viewer, who sees p along -towards_viewer (unit; the camera's forward
// axis under an orthographic projection, where the eye's position says
// nothing of which side a point is seen from), from the positions the depth
// buffer holds beside it: on each axis the neighbour nearer in depth, so that
// an edge does not bend it. `fallback` where neither neighbour on an axis
// holds a surface. `proj` is the camera's projection, inv_view_proj its inverse view-projection.
vec3 gbuffer_facet_normal(sampler2D depth_buffer, ivec2 pixel, vec3 p, vec3 towards_viewer, mat4 proj,
                          mat4 inv_view_proj, vec3 fallback) {
  const ivec2 size = textureSize(depth_buffer, 0);
  vec3 along[2];
  for (int axis = 0; axis < 2; ++axis) {
    along[axis] = vec3(0.0);
    float nearest = 3.4e38;
    for (int side = -1; side <= 1; side += 2) {
      ivec2 q = pixel;
      q[axis] += side;
      if (q[axis] < 0 || q[axis] >= size[axis]) continue;
      const float depth = texelFetch(depth_buffer, q, 0).r;
      if (gbuffer_is_background(depth, proj)) continue;
      const vec3 offset = world_position_from_depth((vec2(q) + 0.5) / vec2(size), depth, inv_view_proj) - p;
      const float step_towards_viewer = abs(dot(offset, towards_viewer));
      if (step_towards_viewer < nearest) {
        nearest = step_towards_viewer;
        along[axis] = offset * float(side);
      }
    }
  }
  const vec3 n = cross(along[0], along[1]);
  if (dot(n, n) <= 0.0) return fallback;
  const vec3 unit = normalize(n);
  return dot(unit, towards_viewer) >= 0.0 ? unit : -unit;
}

#endif
