#pragma once

#include <volk.h>

namespace velmora::testing {

// A layout change that waits for everything before it and holds back
// everything after it: the tests' uploads and read-backs are not timed.
void full_image_barrier(VkCommandBuffer cmd, VkImage image, const VkImageSubresourceRange& range,
                        VkImageLayout from, VkImageLayout to);

}  // namespace velmora::testing
