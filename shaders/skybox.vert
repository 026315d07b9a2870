#version 460

#include "gpu_records.glsl"

// One triangle over the whole screen, made from the vertex index (no vertex
// buffer), at the far plane (z = w): it passes the less-or-equal depth test
// only where the G-buffer depth still holds its clear value 1. The other 33
// vertices of the draw collapse onto one point and make no fragments. Unlike a
// cube around the camera, it has no edges across the screen, along which the
// fragment shader would run in part-filled subgroups.
layout(set = 0, binding = 0) uniform Camera {
  PerFrameData frame;
} camera;

// The direction through the vertex, towards its point on the far plane; an
// affine function of the screen position, so interpolated exactly. An
// orthographic camera's rays are parallel (clip w does not follow view
// depth): the whole sky lies along its forward axis.
layout(location = 0) out vec3 out_direction;

void main() {
  const vec2 corner = gl_VertexIndex == 1 ? vec2(3.0, -1.0) : (gl_VertexIndex == 2 ? vec2(-1.0, 3.0) : vec2(-1.0));
  gl_Position = vec4(corner, 1.0, 1.0);
  const bool orthographic = camera.frame.proj[2][3] == 0.0;
  const vec4 far_point = orthographic ? vec4(0.0, 0.0, -1.0, 1.0) : inverse(camera.frame.proj) * vec4(corner, 1.0, 1.0);
  out_direction = transpose(mat3(camera.frame.view)) * (far_point.xyz / far_point.w);
}
