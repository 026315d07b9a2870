#version 460
#extension GL_EXT_mesh_shader : require
#extension GL_EXT_nonuniform_qualifier : require

#include "gbuffer.glsl"
#include "gpu_records.glsl"

// Fills the G-buffer from a surface's material: factors, and the five
// textures of "PBR Textures" where the material's flag bit is set and its
// index names one. An alpha cut-off above 0 discards what falls below it.
layout(set = 1, binding = 3) uniform sampler2D pbr_textures[1280];
layout(set = 1, binding = 4, std430) readonly buffer Materials { MaterialConstants materials[]; };

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec4 in_tangent;
layout(location = 2) in vec2 in_uv;
layout(location = 3) perprimitiveEXT flat in uint in_material;

layout(location = 0) out vec4 out_gbuffer1;
layout(location = 1) out vec4 out_gbuffer2;
layout(location = 2) out vec4 out_gbuffer3;

#define ALBEDO_BIT 1u
#define METAL_ROUGH_BIT 2u
#define NORMAL_BIT 4u
#define EMISSIVE_BIT 8u
#define OCCLUSION_BIT 16u

// The texture index, or NO_TEXTURE when the slot is not in use. An element
// of the array that was never written must not be sampled.
uint texture_index(MaterialConstants mat, uint bit, uint index) {
  return ((mat.flags & bit) != 0u && index < 1280u) ? index : NO_TEXTURE;
}

vec4 sample_texture(uint index) { return texture(pbr_textures[nonuniformEXT(index)], in_uv); }

void main() {
  MaterialConstants mat = materials[min(in_material, uint(materials.length()) - 1u)];
  uint albedo_tex = texture_index(mat, ALBEDO_BIT, mat.albedo_metal_rough_tex & 0xFFFFu);
  uint metal_rough_tex = texture_index(mat, METAL_ROUGH_BIT, mat.albedo_metal_rough_tex >> 16u);
  uint normal_tex = texture_index(mat, NORMAL_BIT, mat.normal_emissive_tex & 0xFFFFu);
  uint emissive_tex = texture_index(mat, EMISSIVE_BIT, mat.normal_emissive_tex >> 16u);
  uint occlusion_tex = texture_index(mat, OCCLUSION_BIT, mat.occlusion_tex & 0xFFFFu);

  vec4 albedo = mat.albedo_factor;
  if (albedo_tex != NO_TEXTURE) albedo *= sample_texture(albedo_tex);
  if (mat.alpha_cutoff > 0.0 && albedo.a < mat.alpha_cutoff) discard;

  GBufferSurface s;
  s.albedo = albedo.rgb;
  // A material with a metallic-roughness texture keeps factors of 0: the
  // texture alone gives roughness (green) and metallic (blue).
  s.roughness = mat.roughness;
  s.metallic = mat.metallic;
  if (metal_rough_tex != NO_TEXTURE) {
    vec4 mr = sample_texture(metal_rough_tex);
    s.roughness = mr.g;
    s.metallic = mr.b;
  }

  // Back faces are drawn: their normal faces the viewer.
  vec3 n = normalize(gl_FrontFacing ? in_normal : -in_normal);
  if (normal_tex != NO_TEXTURE) {
    vec3 t = in_tangent.xyz - n * dot(n, in_tangent.xyz);
    if (dot(t, t) > 1e-8) {
      t = normalize(t);
      vec3 b = cross(n, t) * in_tangent.w;
      vec3 m = sample_texture(normal_tex).xyz * 2.0 - 1.0;
      n = normalize(t * m.x + b * m.y + n * m.z);
    }
  }
  s.normal = n;

  // Likewise an emissive texture comes with a factor of 0.
  s.emissive = mat.emissive_factor * mat.emissive_strength;
  if (emissive_tex != NO_TEXTURE) s.emissive = sample_texture(emissive_tex).rgb * mat.emissive_strength;
  s.occlusion = 1.0;
  if (occlusion_tex != NO_TEXTURE) s.occlusion = 1.0 + mat.occlusion_strength * (sample_texture(occlusion_tex).r - 1.0);

  out_gbuffer1 = gbuffer1(s);
  out_gbuffer2 = gbuffer2(s);
  out_gbuffer3 = gbuffer3(s);
}
