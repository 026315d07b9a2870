#pragma once

#include <cstdint>

namespace velmora::foundation {

// Read access to the engine's frame counter; readers take the value when they need it.
struct FrameProvider {
  const uint64_t* frame_number = nullptr;
};

}  // namespace velmora::foundation
