#pragma once

// Where the froxels of a volumetric grid sit, from the camera as it is
// placed: the eye, the view direction and the field of view, not the matrices
// the shaders invert. Cell (x, y) covers the cell of the image with the same
// index, row 0 at the top; slice z spans the view depths
// near (far / near)^(z / N) to near (far / near)^((z + 1) / N), so that each
// slice is as deep, relative to its distance, as the next. A perspective
// camera's rays fan out from the eye; an orthographic camera's run parallel
// to the view axis from the points of its view rectangle.

#include <glm/glm.hpp>

namespace velmora::testing {

struct FroxelCamera {
  glm::vec3 eye;
  glm::vec3 forward;
  glm::vec3 right;
  glm::vec3 up;         // towards the top of the image
  float tan_half_fovy;  // perspective
  float half_height;    // orthographic: half the view rectangle's height
  bool orthographic;
  float aspect;
  float znear;
  float zfar;
};

// The camera of `make_camera` with the same arguments.
FroxelCamera froxel_camera(glm::vec3 eye, glm::vec3 target, float fovy, float aspect, float znear, float zfar);

// The orthographic camera looking the same way through a view rectangle of
// 2 half_height by 2 half_height aspect centred on the view axis.
FroxelCamera orthographic_froxel_camera(glm::vec3 eye, glm::vec3 target, float half_height, float aspect, float znear,
                                        float zfar);

// The view depth at slice coordinate `slice` (0 the near face of the grid, 1 its far face).
float froxel_depth(const FroxelCamera& camera, float slice);

// The world position at `view_depth` on the ray through the middle of image
// cell `column`.
glm::vec3 froxel_ray_point(const FroxelCamera& camera, glm::ivec2 column, glm::uvec3 grid, float view_depth);

// The world position on the ray through the middle of image cell (x, y) at the
// view depth of slice coordinate (z + 0.5 + jitter) / grid.z.
glm::vec3 froxel_centre(const FroxelCamera& camera, glm::ivec3 cell, glm::uvec3 grid, float jitter = 0.0f);

}  // namespace velmora::testing
