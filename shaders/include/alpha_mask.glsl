// glTF's MASK mode for the passes that must see through the cut-out parts of
// a surface as the G-buffer shader does: the shadow chain's culling and depth
// pass, and the ray query's shadow test. A surface is there where its base
// colour's alpha, factor times texture, is at or above the material's cut-off.
#ifndef VELMORA_ALPHA_MASK_GLSL
#define VELMORA_ALPHA_MASK_GLSL

#include "material_textures.glsl"

// A cut-off above 0 marks a MASK material.
bool material_is_masked(MaterialConstants mat) { return mat.alpha_cutoff > 0.0; }

// The material's base-colour texture, or NO_TEXTURE when it has none.
uint base_colour_texture(MaterialConstants mat) {
  return texture_index(mat, ALBEDO_BIT, mat.albedo_metal_rough_tex & 0xFFFFu);
}

bool alpha_passes(MaterialConstants mat, float texture_alpha) {
  return mat.albedo_factor.a * texture_alpha >= mat.alpha_cutoff;
}

#endif
