#version 460

// Culling for the shadow chain: every visible draw is kept. Only the camera
// record is bound, and casters outside the camera's view still throw shadows
// into it. Alpha-masked casters go to a list of their own, whose pipeline
// cuts them out in a fragment shader; the rest write depth without one.

#include "alpha_mask.glsl"
#include "gpu_records.glsl"

layout(set = 0, binding = 0) uniform Camera { PerFrameData frame; };
layout(set = 0, binding = 1, std430) readonly buffer Materials { MaterialConstants materials[]; };

bool keep_draw(MeshDraw draw) { return true; }

uint draw_list(MeshDraw draw) {
  // The index comes from a host-written record: keep it inside the buffer.
  uint material = min(draw.material, uint(materials.length()) - 1u);
  return material_is_masked(materials[material]) ? MASKED_LIST : MAIN_LIST;
}

#include "draw_cull.glsl"
