#pragma once

#include <cstdint>
#include <limits>

namespace velmora::foundation {

// Handed out in increasing order from 0 and never reused; 0 is the scene root.
using Entity = uint32_t;

// No entity: the parent of a node without one, or "make a new entity" for the
// light factory operations.
inline constexpr Entity no_entity = std::numeric_limits<Entity>::max();

}  // namespace velmora::foundation
