// Generating a grid of point lights in a box.
#include "application/gui/point_light_grid.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <glm/gtc/random.hpp>

#include "application/scene/component_factory.hpp"

namespace velmora::application {

// Turns a requested light count into a cubic grid of point lights with random colours and
// intensities. The side is the smallest whole number whose cube covers the count, so a full grid
// can hold more lights than asked for: a count of 10 gives side 3 and 27 cells. The generator then
// walks the cells in order and creates lights through the factory until the grid is full or the
// capacity is used up.
int32_t point_light_grid_side(int32_t count) {
  if (count < 1) return 0;
  // 64 bits keep the cube from overflowing: the largest int32_t count ends at side 1291, whose
  // cube is 2151685171.
  int64_t side = 1;
  while (side * side * side < count) ++side;
  return static_cast<int32_t>(side);
}

std::vector<foundation::Entity> generate_point_light_grid(ComponentFactory& factory, glm::vec3 min, glm::vec3 max,
                                                          glm::vec2 intensity_range, float radius, int32_t count,
                                                          size_t capacity) {
  const int32_t side = point_light_grid_side(count);
  std::vector<foundation::Entity> lights;
  if (side == 0 || capacity == 0) return lights;
  const size_t cells = static_cast<size_t>(side) * static_cast<size_t>(side) * static_cast<size_t>(side);
  const size_t total = std::min(cells, capacity);
  if (total < cells) {
    fmt::print("Point light grid limited to {} of {} lights: the point light capacity is reached\n", total, cells);
  }
  lights.reserve(total);
  // With a box from 0 to 10 and side 2 a cell is 5 wide, so lights sit at 5 and 10 on each axis.
  const glm::vec3 cell = (max - min) / static_cast<float>(side);
  // All three loops test the size, since reaching `total` in the innermost one has to end the
  // outer two as well.
  for (int32_t t = 0; t < side && lights.size() < total; ++t) {
    for (int32_t i = 0; i < side && lights.size() < total; ++i) {
      for (int32_t j = 0; j < side && lights.size() < total; ++j) {
        const glm::vec3 position = min + glm::vec3(static_cast<float>(t + 1), static_cast<float>(i + 1),
                                                   static_cast<float>(j + 1)) * cell;
        // Colour first, then intensity: the order fixes the sequence a run gets.
        const glm::vec3 color = glm::linearRand(glm::vec3(0.0f), glm::vec3(1.0f));
        const float intensity = glm::linearRand(intensity_range.x, intensity_range.y);
        lights.push_back(factory.create_point_light(color, intensity, position, radius));
      }
    }
  }
  return lights;
}

}  // namespace velmora::application
