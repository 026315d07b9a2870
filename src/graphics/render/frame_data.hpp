#pragma once

#include <volk.h>

namespace velmora::graphics {

// The synchronisation and command objects of the one frame in flight. They
// live until shutdown and carry no debug names. The semaphore the submission
// signals for presentation belongs to the swapchain image (`SwapchainImage`).
struct FrameData {
  VkSemaphore swapchain_semaphore = VK_NULL_HANDLE;  // signalled by acquisition, waited by the submission
  VkFence render_fence = VK_NULL_HANDLE;             // made signalled; waited at the start of the next frame
  VkCommandPool command_pool = VK_NULL_HANDLE;
  VkCommandBuffer main_command_buffer = VK_NULL_HANDLE;  // re-recorded every frame
};

}  // namespace velmora::graphics
