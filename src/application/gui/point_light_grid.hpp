// Generating a grid of point lights in a box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "foundation/entity.hpp"

namespace velmora::application {

class ComponentFactory;

// The smallest n whose cube is at least `count`; 0 for a count below 1.
int32_t point_light_grid_side(int32_t count);

// Fills the box with n³ point lights (n from `count`), one on each cell corner
// away from `min`, so that the last ones sit on `max`; x outermost, z innermost.
// Colour and then intensity of each light are drawn from the C library's
// unseeded rand(), so every run repeats the same sequence. Returns the new
// entities in creation order. At most `capacity` lights are made (the first of
// the grid's order), so a large count can neither overflow the light buffers
// nor run for ever.
std::vector<foundation::Entity> generate_point_light_grid(ComponentFactory& factory, glm::vec3 min, glm::vec3 max,
                                                          glm::vec2 intensity_range, float radius, int32_t count,
                                                          size_t capacity);

}  // namespace velmora::application
