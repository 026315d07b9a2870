// Turning a lost surface or device into PresentationLost.
#include "graphics/gpu/presentation_lost.hpp"

#include "foundation/vk_check.hpp"

namespace velmora::graphics {

void check_presentation_result(VkResult result, const char* expression) {
  if (!is_presentation_lost(result)) return foundation::vk_check(result, expression);
  try {
    foundation::vk_check(result, expression);  // prints the failure as every other check does
  } catch (const std::runtime_error& error) {
    throw PresentationLost(error.what());
  }
}

}  // namespace velmora::graphics
