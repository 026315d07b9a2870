/*
 * Places froxel sample points directly from a camera's eye and axes. One of the two builders fills
 * a FroxelCamera; froxel_centre then turns a cell's z into a view depth with froxel_depth and
 * hands it to froxel_ray_point, which branches on the orthographic flag.
 */
#include "passes/froxel_geometry.hpp"

#include <cmath>

namespace velmora::testing {

FroxelCamera froxel_camera(glm::vec3 eye, glm::vec3 target, float fovy, float aspect, float znear, float zfar) {
  FroxelCamera camera;
  camera.eye = eye;
  camera.forward = glm::normalize(target - eye);
  // The view direction must not be parallel to world up: the cross product would be zero and
  // normalising it undefined.
  camera.right = glm::normalize(glm::cross(camera.forward, glm::vec3(0.0f, 1.0f, 0.0f)));
  // Already unit length, being the cross product of two perpendicular unit vectors.
  camera.up = glm::cross(camera.right, camera.forward);
  camera.tan_half_fovy = std::tan(fovy / 2.0f);
  camera.half_height = 0.0f;
  camera.orthographic = false;
  camera.aspect = aspect;
  camera.znear = znear;
  camera.zfar = zfar;
  return camera;
}

FroxelCamera orthographic_froxel_camera(glm::vec3 eye, glm::vec3 target, float half_height, float aspect, float znear,
                                        float zfar) {
  // The field of view of 1 is only a filler; the tangent made from it is overwritten below.
  FroxelCamera camera = froxel_camera(eye, target, 1.0f, aspect, znear, zfar);
  camera.tan_half_fovy = 0.0f;
  camera.half_height = half_height;
  camera.orthographic = true;
  return camera;
}

float froxel_depth(const FroxelCamera& camera, float slice) {
  // Near must be above zero. With near 1 and far 100, slice 0.5 gives 10.
  return camera.znear * std::pow(camera.zfar / camera.znear, slice);
}

glm::vec3 froxel_ray_point(const FroxelCamera& camera, glm::ivec2 column, glm::uvec3 grid, float view_depth) {
  // From -1 at the image's left (top) edge to 1 at its right (bottom) edge.
  const float across = (float(column.x) + 0.5f) / float(grid.x) * 2.0f - 1.0f;
  const float down = (float(column.y) + 0.5f) / float(grid.y) * 2.0f - 1.0f;
  if (camera.orthographic) {
    return camera.eye + camera.right * (across * camera.half_height * camera.aspect) -
           camera.up * (down * camera.half_height) + camera.forward * view_depth;
  }
  // Left unnormalised on purpose: its forward component is 1, so scaling by view_depth gives a
  // depth along the axis, not a distance along the ray.
  const glm::vec3 through = camera.forward + camera.right * (across * camera.tan_half_fovy * camera.aspect) -
                            camera.up * (down * camera.tan_half_fovy);
  return camera.eye + through * view_depth;
}

glm::vec3 froxel_centre(const FroxelCamera& camera, glm::ivec3 cell, glm::uvec3 grid, float jitter) {
  const float depth = froxel_depth(camera, (float(cell.z) + 0.5f + jitter) / float(grid.z));
  return froxel_ray_point(camera, {cell.x, cell.y}, grid, depth);
}

}  // namespace velmora::testing
