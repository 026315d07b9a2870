/*
 * Turns a failed Vulkan call into an exception carrying the result's name and the call's text.
 */
#include "foundation/vk_check.hpp"

#include <fmt/core.h>
#include <vulkan/vk_enum_string_helper.h>

#include <stdexcept>

namespace velmora::foundation {

void vk_check(VkResult result, const char* expression) {
  if (result == VK_SUCCESS) {
    return;
  }
  const std::string message =
      fmt::format("Detected Vulkan error: {} in expression: {}", string_VkResult(result), expression);
  // Printed before the throw, so the message appears even if a caller swallows the exception.
  fmt::print("{}\n", message);
  throw std::runtime_error(message);
}

}  // namespace velmora::foundation
