#pragma once

// The check lives in foundation so that resource instances can use it too.
#include "foundation/vk_check.hpp"

namespace velmora::graphics {

using foundation::vk_check;

}  // namespace velmora::graphics
