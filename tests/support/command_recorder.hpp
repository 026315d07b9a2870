#pragma once

#include <volk.h>

#include <array>
#include <string>
#include <vector>

#include "support/vulkan_hook.hpp"

namespace velmora::testing {

// Records the barriers and debug labels put into any command buffer while it
// lives, by default instead of handing them to the driver. Test passes may add
// their own entries with note(). One recorder at a time.
class CommandRecorder {
 public:
  struct Command {
    enum class Kind { Barrier, BeginLabel, EndLabel, Note } kind;
    std::string text;  // label name or note
    std::array<float, 4> color{};
    std::vector<VkMemoryBarrier2> memory_barriers;
    std::vector<VkBufferMemoryBarrier2> buffer_barriers;
    std::vector<VkImageMemoryBarrier2> image_barriers;
    VkDependencyFlags dependency_flags = 0;
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;  // where it was recorded; none for a note without one
  };
  // Forward: the commands also reach the driver, for work that must run as recorded.
  enum class Mode { Swallow, Forward };

  explicit CommandRecorder(Mode mode = Mode::Swallow);
  ~CommandRecorder();
  CommandRecorder(const CommandRecorder&) = delete;
  CommandRecorder& operator=(const CommandRecorder&) = delete;

  static void note(std::string text, VkCommandBuffer command_buffer = VK_NULL_HANDLE);
  const std::vector<Command>& commands() const { return commands_; }
  std::vector<Command> barriers() const;
  void clear() { commands_.clear(); }

 private:
  static void pipeline_barrier(VkCommandBuffer, const VkDependencyInfo* info);
  static void begin_label(VkCommandBuffer, const VkDebugUtilsLabelEXT* label);
  static void end_label(VkCommandBuffer);

  static CommandRecorder* current_;
  Mode mode_;
  std::vector<Command> commands_;
  ScopedVulkanHook<PFN_vkCmdPipelineBarrier2> barrier_hook_;
  ScopedVulkanHook<PFN_vkCmdBeginDebugUtilsLabelEXT> begin_hook_;
  ScopedVulkanHook<PFN_vkCmdEndDebugUtilsLabelEXT> end_hook_;
};

}  // namespace velmora::testing
