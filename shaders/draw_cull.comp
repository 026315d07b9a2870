#version 460

// Culling for the camera chain: a draw is kept when its world-space bounding
// sphere meets the culling frustum (the planes of cull_proj, in the view space
// of cull_view).

#include "gpu_records.glsl"

layout(set = 0, binding = 0) uniform Camera { PerFrameData frame; };

vec3 quat_rotate(vec4 q, vec3 v) { return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v); }

bool keep_draw(MeshDraw draw) {
  vec3 world = draw.position + quat_rotate(draw.rotation, draw.center * draw.scale);
  vec3 center = (frame.cull_view * vec4(world, 1.0)).xyz;
  float radius = draw.radius * abs(draw.scale);
  for (int i = 0; i < 6; ++i) {
    if (dot(frame.frustum[i].xyz, center) + frame.frustum[i].w < -radius) return false;
  }
  return true;
}

// The G-buffer pass runs its fragment shader on every surface: one list.
uint draw_list(MeshDraw draw) { return MAIN_LIST; }

#include "draw_cull.glsl"
