#version 460
#extension GL_EXT_mesh_shader : require
#extension GL_EXT_nonuniform_qualifier : require

#include "alpha_mask.glsl"

// Alpha-masked casters only: the rasteriser writes the shadow map's depth,
// and this drops what the G-buffer shader drops, so that the cut-outs cast no
// shadow.
layout(set = 1, binding = 3) uniform sampler2D pbr_textures[PBR_TEXTURE_COUNT];
layout(set = 1, binding = 4, std430) readonly buffer Materials { MaterialConstants materials[]; };

layout(location = 0) in vec2 in_uv;
layout(location = 1) perprimitiveEXT flat in uint in_material;

void main() {
  // Gradients before the branch: a quad's lanes may lie on different surfaces.
  const vec2 duv_dx = dFdx(in_uv);
  const vec2 duv_dy = dFdy(in_uv);
  const MaterialConstants mat = materials[in_material];
  float alpha = 1.0;
  const uint albedo_tex = base_colour_texture(mat);
  if (albedo_tex != NO_TEXTURE) alpha = textureGrad(pbr_textures[nonuniformEXT(albedo_tex)], in_uv, duv_dx, duv_dy).a;
  if (!alpha_passes(mat, alpha)) discard;
}
