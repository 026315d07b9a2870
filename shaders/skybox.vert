#version 460

#include "camera_depth.glsl"
#include "gpu_records.glsl"

// One triangle over the whole screen, made from the vertex index (no vertex
// buffer), at the far plane's depth: it passes the pass's nearer-or-equal
// depth test only where the G-buffer depth still holds that clear value. The other 33
// vertices of the draw collapse onto one point and make no fragments. Unlike a
// cube around the camera, it has no edges across the screen, along which the
// fragment shader would run in part-filled subgroups.
layout(set = 0, binding = 0) uniform Camera {
  PerFrameData frame;
} camera;

// The direction through the vertex, an affine function of the screen
// position, so interpolated exactly. It is taken from the projection's own
// terms, not through its inverse, which holds at any far plane, an infinite
// one too. An orthographic camera's rays are parallel
// (clip w does not follow view depth): the whole sky lies along its forward
// axis.
layout(location = 0) out vec3 out_direction;

void main() {
  const vec2 corner = gl_VertexIndex == 1 ? vec2(3.0, -1.0) : (gl_VertexIndex == 2 ? vec2(-1.0, 3.0) : vec2(-1.0));
  const mat4 proj = camera.frame.proj;
  gl_Position = vec4(corner, camera_far_depth(proj), 1.0);
  const bool orthographic = projection_is_orthographic(proj);
  // Where the ray through `corner` crosses view depth 1.
  const vec3 in_view = orthographic ? vec3(0.0, 0.0, -1.0)
                                    : vec3((corner + vec2(proj[2][0], proj[2][1])) / vec2(proj[0][0], proj[1][1]), -1.0);
  out_direction = transpose(mat3(camera.frame.view)) * in_view;
}
