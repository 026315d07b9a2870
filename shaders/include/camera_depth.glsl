// Which way the camera's depth runs, the twin of src/foundation/camera_depth.hpp:
// a perspective camera's from 1 at its near plane to 0 at its far one (a
// float depth then keeps surfaces apart however deep the far plane), an
// orthographic camera's, linear in distance, from 0 at its near plane to 1 at
// its far one (so that the floats are densest near the eye).
#ifndef VELMORA_CAMERA_DEPTH_GLSL
#define VELMORA_CAMERA_DEPTH_GLSL

// Clip w does not follow an orthographic camera's view depth.
bool projection_is_orthographic(mat4 proj) { return proj[2][3] == 0.0; }

const float kPerspectiveNearDepth = 1.0;
const float kOrthographicNearDepth = 0.0;

float camera_near_depth(mat4 proj) {
  return projection_is_orthographic(proj) ? kOrthographicNearDepth : kPerspectiveNearDepth;
}

// Where nothing was drawn: the far plane's depth, the depth buffer's clear value.
float camera_far_depth(mat4 proj) { return 1.0 - camera_near_depth(proj); }

bool camera_depth_is_far(float depth, mat4 proj) {
  return projection_is_orthographic(proj) ? depth >= 1.0 : depth <= 0.0;
}

#endif
