#pragma once

// The froxel grid, jitter and phase functions of the volumetric shaders
// (shaders/include/froxel_grid.glsl, phase_functions.glsl), evaluated on the
// CPU for comparison with what the passes write.

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>

namespace velmora::testing {

float froxel_view_depth(float slice, float znear, float zfar);
glm::vec3 froxel_world_position(glm::vec2 uv, float view_depth, const glm::mat4& inv_view_proj, float znear);
glm::vec3 froxel_cell_coordinate(glm::ivec3 cell, glm::uvec3 grid, float jitter);
// `blue_noise` returns the red channel of a texel (already wrapped).
float froxel_jitter(glm::ivec3 cell, uint32_t frame, float noise_scale, int noise_type,
                    const std::function<float(glm::ivec2)>& blue_noise, glm::ivec2 blue_noise_size);

float phase_function(int phase_type, float cos_theta, float parameter);

}  // namespace velmora::testing
