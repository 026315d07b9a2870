#pragma once

#include <volk.h>

#include <array>
#include <cstdint>
#include <vector>

#include "support/vulkan_hook.hpp"

namespace velmora::testing {

// Sees the dispatches and push constants recorded into any command buffer
// while it lives and passes them on to the driver. One recorder at a time.
class DispatchRecorder {
 public:
  DispatchRecorder();
  ~DispatchRecorder();
  DispatchRecorder(const DispatchRecorder&) = delete;
  DispatchRecorder& operator=(const DispatchRecorder&) = delete;

  const std::vector<std::array<uint32_t, 3>>& dispatches() const { return dispatches_; }
  // The bytes of each vkCmdPushConstants call, in order.
  const std::vector<std::vector<unsigned char>>& pushes() const { return pushes_; }
  void clear() {
    dispatches_.clear();
    pushes_.clear();
  }

 private:
  static void dispatch(VkCommandBuffer cmd, uint32_t x, uint32_t y, uint32_t z);
  static void push_constants(VkCommandBuffer cmd, VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t offset,
                             uint32_t size, const void* values);

  static DispatchRecorder* current_;
  std::vector<std::array<uint32_t, 3>> dispatches_;
  std::vector<std::vector<unsigned char>> pushes_;
  ScopedVulkanHook<PFN_vkCmdDispatch> dispatch_hook_;
  ScopedVulkanHook<PFN_vkCmdPushConstants> push_hook_;
};

}  // namespace velmora::testing
