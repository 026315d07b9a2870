// Where a material's textures sit in "PBR Textures": the flag bit of each slot
// and the element its constants name, for every shader that samples them.
#ifndef VELMORA_MATERIAL_TEXTURES_GLSL
#define VELMORA_MATERIAL_TEXTURES_GLSL

#include "gpu_records.glsl"

// Elements of "PBR Textures".
#define PBR_TEXTURE_COUNT 1280u

#define ALBEDO_BIT 1u
#define METAL_ROUGH_BIT 2u
#define NORMAL_BIT 4u
#define EMISSIVE_BIT 8u
#define OCCLUSION_BIT 16u

// The texture index, or NO_TEXTURE when the slot is not in use. An element
// of the array that was never written must not be sampled.
uint texture_index(MaterialConstants mat, uint bit, uint index) {
  return ((mat.flags & bit) != 0u && index < PBR_TEXTURE_COUNT) ? index : NO_TEXTURE;
}

#endif
