// A frame's shader reads against the uploads of the next iteration. The
// software device runs submissions one after the other, so only the recorded
// barriers show whether a device that overlaps them would keep the order: the
// camera record that frame N reads must not be rewritten under it, and frame
// N + 1 must see the finished record.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/command_recorder.hpp"
#include "support/engine_fixture.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora {
namespace {

using Command = testing::CommandRecorder::Command;

// Buffer copies, noted in the recording where they are made.
struct CopyNotes {
  static inline PFN_vkCmdCopyBuffer original = nullptr;
  static VKAPI_ATTR void VKAPI_CALL copy(VkCommandBuffer cmd, VkBuffer source, VkBuffer destination, uint32_t count,
                                         const VkBufferCopy* regions) {
    testing::CommandRecorder::note("copy", cmd);
    original(cmd, source, destination, count, regions);
  }
};

bool stages_cover(VkPipelineStageFlags2 mask, VkPipelineStageFlags2 stages) {
  return (mask & VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT) != 0 || (mask & stages) == stages;
}
bool stages_cover_copies(VkPipelineStageFlags2 mask) {
  return (mask & (VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT |
                  VK_PIPELINE_STAGE_2_COPY_BIT)) != 0;
}
bool accesses_cover(VkAccessFlags2 mask, VkAccessFlags2 accesses, VkAccessFlags2 generic) {
  return (mask & generic) != 0 || (mask & accesses) == accesses;
}

// Whether one of the barriers in [first, last) of the recording holds a memory
// barrier that passes `test`.
template <typename Test>
bool any_barrier(std::vector<Command>::const_iterator first, std::vector<Command>::const_iterator last, Test test) {
  return std::any_of(first, last, [&](const Command& command) {
    return command.kind == Command::Kind::Barrier &&
           std::any_of(command.memory_barriers.begin(), command.memory_barriers.end(), test);
  });
}

using UploadOrderingTest = testing::EngineFixture;

TEST_F(UploadOrderingTest, TheNextCameraUploadWaitsForTheFramesShaderReadsAndTheFrameAfterItSeesTheRecord) {
  engine_.run_iteration();
  testing::CommandRecorder recorder(testing::CommandRecorder::Mode::Forward);
  testing::ScopedVulkanHook<PFN_vkCmdCopyBuffer> copy_hook(vkCmdCopyBuffer, &CopyNotes::copy);
  CopyNotes::original = copy_hook.original();

  // Frame N: the stages and accesses in which its shaders read the scene's
  // buffers are the second scope of its first barrier, the one from the host.
  graphics::RenderEngine& renderer = *engine_.render_engine();
  renderer.draw_frame();
  const VkCommandBuffer frame_cmd = renderer.frame().main_command_buffer;
  VkPipelineStageFlags2 read_stages = 0;
  VkAccessFlags2 read_accesses = 0;
  for (const Command& command : recorder.commands()) {
    if (command.kind != Command::Kind::Barrier || command.command_buffer != frame_cmd) continue;
    const auto from_host = std::find_if(command.memory_barriers.begin(), command.memory_barriers.end(),
                                        [](const auto& b) { return b.srcStageMask == VK_PIPELINE_STAGE_2_HOST_BIT; });
    if (from_host == command.memory_barriers.end()) continue;
    read_stages = from_host->dstStageMask;
    read_accesses = from_host->dstAccessMask;
    break;
  }
  ASSERT_NE(read_stages & VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, 0u);
  ASSERT_NE(read_accesses & VK_ACCESS_2_UNIFORM_READ_BIT, 0u);

  // The next iteration's scene update: the camera system copies the record into its uniform buffer.
  recorder.clear();
  engine_.scene_manager().update(0.016f, engine_.user_input(), 2.0f);
  const std::vector<Command>& upload = recorder.commands();
  const auto copy = std::find_if(upload.begin(), upload.end(), [](const Command& c) { return c.text == "copy"; });
  ASSERT_NE(copy, upload.end());
  EXPECT_NE(copy->command_buffer, frame_cmd);
  const VkCommandBuffer upload_cmd = copy->command_buffer;
  std::vector<Command> own;
  std::copy_if(upload.begin(), upload.end(), std::back_inserter(own),
               [&](const Command& c) { return c.command_buffer == upload_cmd; });
  const auto own_copy = std::find_if(own.begin(), own.end(), [](const Command& c) { return c.text == "copy"; });

  // Before the copy: frame N's reads, then the copy's write (a write after read).
  EXPECT_TRUE(any_barrier(own.cbegin(), own_copy, [&](const VkMemoryBarrier2& b) {
    return stages_cover(b.srcStageMask, read_stages) && stages_cover_copies(b.dstStageMask);
  })) << "the copy may rewrite the record while frame N reads it";
  // After the copy: its write, available to the reads of every later frame.
  EXPECT_TRUE(any_barrier(own_copy + 1, own.cend(), [&](const VkMemoryBarrier2& b) {
    return stages_cover_copies(b.srcStageMask) &&
           accesses_cover(b.srcAccessMask, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT) &&
           stages_cover(b.dstStageMask, read_stages) &&
           accesses_cover(b.dstAccessMask, read_accesses, VK_ACCESS_2_MEMORY_READ_BIT);
  })) << "frame N + 1 may read the record before the copy's write reaches it";
}

}  // namespace
}  // namespace velmora
