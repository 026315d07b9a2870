#pragma once

#include <glm/vec3.hpp>
#include <limits>

namespace velmora::foundation {

// Axis-aligned box. Starts empty (min above max), so any point extends it.
struct AABB {
  glm::vec3 min{std::numeric_limits<float>::max()};
  glm::vec3 max{-std::numeric_limits<float>::max()};
  bool is_dirty = true;
};

struct BoundingSphere {
  glm::vec3 center{0.0f};
  float radius = 0.0f;
  bool is_dirty = true;
};

}  // namespace velmora::foundation
