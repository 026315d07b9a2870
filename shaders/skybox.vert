#version 460

#include "gpu_records.glsl"

// A unit cube around the camera, made from the vertex index (no vertex
// buffer), rotated with the view but never translated, and pushed to the far
// plane (z = w): it passes the less-or-equal depth test only where the
// G-buffer depth still holds its clear value 1.
layout(set = 0, binding = 0) uniform Camera {
  PerFrameData frame;
} camera;

layout(location = 0) out vec3 out_direction;

const vec3 kCorners[8] = vec3[](vec3(-1, -1, -1), vec3(1, -1, -1), vec3(1, 1, -1), vec3(-1, 1, -1),
                                vec3(-1, -1, 1), vec3(1, -1, 1), vec3(1, 1, 1), vec3(-1, 1, 1));
// Two triangles per face: -z, +z, -x, +x, -y, +y.
const int kIndices[36] = int[](0, 1, 2, 2, 3, 0, 4, 6, 5, 6, 4, 7, 0, 3, 7, 7, 4, 0,
                               1, 5, 6, 6, 2, 1, 0, 4, 5, 5, 1, 0, 3, 2, 6, 6, 7, 3);

void main() {
  const vec3 corner = kCorners[kIndices[gl_VertexIndex]];
  out_direction = corner;
  const vec4 clip = camera.frame.proj * vec4(mat3(camera.frame.view) * corner, 1.0);
  gl_Position = clip.xyww;
}
