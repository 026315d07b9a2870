#version 460

// Culling for the shadow chain: every visible draw is kept. Only the camera
// record is bound, and casters outside the camera's view still throw shadows
// into it.

#include "gpu_records.glsl"

layout(set = 0, binding = 0) uniform Camera { PerFrameData frame; };

bool keep_draw(MeshDraw draw) { return true; }

#include "draw_cull.glsl"
