#version 460
#extension GL_EXT_mesh_shader : require
#extension GL_EXT_nonuniform_qualifier : require

#include "alpha_mask.glsl"
#include "gbuffer.glsl"

// Fills the G-buffer from a surface's material: factors, and the five
// textures of "PBR Textures" where the material's flag bit is set and its
// index names one. An alpha cut-off above 0 discards what falls below it.
// Base-colour and emissive textures hold sRGB-encoded colour (glTF) in sRGB
// images, which the sampler decodes before it filters; the others linear values.
layout(set = 1, binding = 3) uniform sampler2D pbr_textures[PBR_TEXTURE_COUNT];
layout(set = 1, binding = 4, std430) readonly buffer Materials { MaterialConstants materials[]; };

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec4 in_tangent;
layout(location = 2) in vec2 in_uv;
layout(location = 3) perprimitiveEXT flat in uint in_material;
layout(location = 4) in vec3 in_world_position;

layout(location = 0) out vec4 out_gbuffer1;
layout(location = 1) out vec4 out_gbuffer2;
layout(location = 2) out vec4 out_gbuffer3;

// With the gradients main() takes before any branch: implicit ones are
// undefined inside the branches on a texture index, where a quad's lanes
// (helpers included) may disagree, and some quads came out black.
vec4 sample_texture(uint index, vec2 duv_dx, vec2 duv_dy) {
  return textureGrad(pbr_textures[nonuniformEXT(index)], in_uv, duv_dx, duv_dy);
}

// The tangent (towards +u) and its handedness at this pixel, for a surface
// without vertex tangents, from the screen-space derivatives of position and
// texture coordinates: dp = T du + V dv along both screen axes gives T = dp/du
// and V = dp/dv. glTF's bitangent, cross(n, T) * w, runs towards decreasing v
// (the texture's up, its normals' +y), so w is +1 where cross(n, T) opposes V.
// Zero where the texture coordinates do not change across the pixel.
vec4 derived_tangent(vec3 n, vec3 dp_dx, vec3 dp_dy, vec2 duv_dx, vec2 duv_dy) {
  const float orientation = sign(duv_dx.x * duv_dy.y - duv_dy.x * duv_dx.y);
  const vec3 t = (dp_dx * duv_dy.y - dp_dy * duv_dx.y) * orientation;
  const vec3 v = (dp_dy * duv_dx.x - dp_dx * duv_dy.x) * orientation;
  return vec4(t, dot(cross(n, t), v) > 0.0 ? -1.0 : 1.0);
}

// The tangent-space normal m of a normal texture in the frame of the
// interpolated normal n: the vertex tangent where there is one, else the
// derived one. Without a usable tangent, n itself.
vec3 perturbed_normal(vec3 n, vec3 m, vec4 derived) {
  vec4 tangent = in_tangent;
  vec3 t = tangent.xyz - n * dot(n, tangent.xyz);
  if (dot(t, t) <= 1e-8) {
    tangent = derived;
    t = tangent.xyz - n * dot(n, tangent.xyz);
    // The derived tangent scales with the pixel's footprint: compare it with itself.
    if (!(dot(t, t) > 1e-6 * dot(tangent.xyz, tangent.xyz))) return n;
  }
  t = normalize(t);
  const vec3 b = cross(n, t) * (tangent.w < 0.0 ? -1.0 : 1.0);
  return normalize(t * m.x + b * m.y + n * m.z);
}

void main() {
  // Derivatives before anything can discard a pixel of the quad.
  const vec3 dp_dx = dFdx(in_world_position);
  const vec3 dp_dy = dFdy(in_world_position);
  const vec2 duv_dx = dFdx(in_uv);
  const vec2 duv_dy = dFdy(in_uv);

  MaterialConstants mat = materials[min(in_material, uint(materials.length()) - 1u)];
  uint albedo_tex = base_colour_texture(mat);
  uint metal_rough_tex = texture_index(mat, METAL_ROUGH_BIT, mat.albedo_metal_rough_tex >> 16u);
  uint normal_tex = texture_index(mat, NORMAL_BIT, mat.normal_emissive_tex & 0xFFFFu);
  uint emissive_tex = texture_index(mat, EMISSIVE_BIT, mat.normal_emissive_tex >> 16u);
  uint occlusion_tex = texture_index(mat, OCCLUSION_BIT, mat.occlusion_tex & 0xFFFFu);

  vec4 albedo = mat.albedo_factor;
  if (albedo_tex != NO_TEXTURE) albedo *= sample_texture(albedo_tex, duv_dx, duv_dy);
  if (mat.alpha_cutoff > 0.0 && albedo.a < mat.alpha_cutoff) discard;

  GBufferSurface s;
  s.albedo = albedo.rgb;
  // Each texture scales its factor, as glTF defines; the metallic-roughness
  // texture holds roughness in green and metallic in blue.
  s.roughness = mat.roughness;
  s.metallic = mat.metallic;
  if (metal_rough_tex != NO_TEXTURE) {
    vec4 mr = sample_texture(metal_rough_tex, duv_dx, duv_dy);
    s.roughness *= mr.g;
    s.metallic *= mr.b;
  }

  // A file's zero normal decodes to zero and has no direction: the triangle's
  // own plane stands in, from the position derivatives (towards the viewer,
  // as screen x runs right and y down), on the front side as a normal is.
  vec3 n = in_normal;
  if (!(dot(n, n) > 1e-12)) n = gl_FrontFacing ? cross(dp_dy, dp_dx) : cross(dp_dx, dp_dy);
  n = normalize(n);
  if (normal_tex != NO_TEXTURE) {
    const vec3 m = sample_texture(normal_tex, duv_dx, duv_dy).xyz * 2.0 - 1.0;
    n = perturbed_normal(n, m, derived_tangent(n, dp_dx, dp_dy, duv_dx, duv_dy));
  }
  // Back faces are drawn and face the viewer: the whole tangent frame turns
  // over with the normal, so a bump seen from behind stays the same bump.
  s.normal = gl_FrontFacing ? n : -n;

  s.emissive = mat.emissive_factor * mat.emissive_strength;
  if (emissive_tex != NO_TEXTURE) s.emissive *= sample_texture(emissive_tex, duv_dx, duv_dy).rgb;
  s.occlusion = 1.0;
  if (occlusion_tex != NO_TEXTURE) {
    // glTF's strength lies in [0, 1]; beyond 1 the occlusion turns negative
    // and image-based light would take light away.
    const float strength = clamp(mat.occlusion_strength, 0.0, 1.0);
    s.occlusion = 1.0 + strength * (sample_texture(occlusion_tex, duv_dx, duv_dy).r - 1.0);
  }

  out_gbuffer1 = gbuffer1(s);
  out_gbuffer2 = gbuffer2(s);
  out_gbuffer3 = gbuffer3(s);
}
