// What the geometry pass writes into the three G-buffer targets, and how the
// passes that read them get it back. All three are R16G16B16A16_SFLOAT.
//   G Buffer 1: albedo rgb, metallic
//   G Buffer 2: world-space unit normal xyz, roughness
//   G Buffer 3: emissive rgb (strength applied), ambient occlusion
// Pixels the geometry never covered hold the clear value (0, 0, 0, 0), with
// depth 1 in "G Buffer Depth".
#ifndef VELMORA_GBUFFER_GLSL
#define VELMORA_GBUFFER_GLSL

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

// Depth 1 is the far plane: nothing was drawn there.
bool gbuffer_is_background(float depth) { return depth >= 1.0; }

// World position of a pixel centre from its depth; uv in [0, 1] with v down,
// which is Vulkan's framebuffer y once the projection's y is flipped.
vec3 world_position_from_depth(vec2 uv, float depth, mat4 inv_view_proj) {
  vec4 clip = vec4(uv * 2.0 - 1.0, depth, 1.0);
  vec4 world = inv_view_proj * clip;
  return world.xyz / world.w;
}

#endif
