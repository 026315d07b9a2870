#pragma once

#include <volk.h>

namespace velmora::foundation {

// Anything but VK_SUCCESS, positive status codes included, is printed with the
// call's source text and thrown as std::runtime_error.
void vk_check(VkResult result, const char* expression);

}  // namespace velmora::foundation
