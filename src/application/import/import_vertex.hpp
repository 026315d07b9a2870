// ImportVertex: a vertex as imported, before packing.
#pragma once

#include <cstddef>
#include <glm/glm.hpp>

namespace velmora::application {

// A vertex as imported, before packing. The mesh optimiser reads it with a stride
// of 48 bytes and takes the position from its first 12.
struct Vertex {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f};
  glm::vec4 tangent{0.0f};  // w = handedness
  glm::vec2 uv{0.0f};       // texture coordinate set 0
};

static_assert(sizeof(Vertex) == 48);
static_assert(offsetof(Vertex, normal) == 12);
static_assert(offsetof(Vertex, tangent) == 24);
static_assert(offsetof(Vertex, uv) == 40);

}  // namespace velmora::application
