// The whole engine drawing frames with its editor: the overlay recorded exactly
// in editor mode, validation quiet over many frames, and a lost surface or
// device ending the loop so that shutdown runs as after a quit.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/image_template.hpp"

#include "support/engine_fixture.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora {
namespace {

struct OverlayCalls {
  static inline int begun = 0;
  static inline PFN_vkCmdBeginRenderPass begin_original = nullptr;
  static inline PFN_vkQueuePresentKHR present_original = nullptr;
  static inline VkResult present_result = VK_SUCCESS;

  static VKAPI_ATTR void VKAPI_CALL begin(VkCommandBuffer cmd, const VkRenderPassBeginInfo* info,
                                          VkSubpassContents contents) {
    ++begun;
    begin_original(cmd, info, contents);
  }
  static inline PFN_vkQueueSubmit2 submit_original = nullptr;
  static inline int failed_submits = 0;  // submissions to fail, from the next one on
  // When set, the next submission that signals neither of these fences (the
  // task queue's flush) fails instead.
  static inline bool fail_flush = false;
  static inline VkFence immediate_fence = VK_NULL_HANDLE;
  static inline VkFence frame_fence = VK_NULL_HANDLE;
  static inline VkFence last_fence = VK_NULL_HANDLE;

  // Presents, then reports the given result.
  static VKAPI_ATTR VkResult VKAPI_CALL present(VkQueue queue, const VkPresentInfoKHR* info) {
    const VkResult real = present_original(queue, info);
    return present_result != VK_SUCCESS ? present_result : real;
  }
  // Reports a lost device instead of submitting, as many times as asked.
  static VKAPI_ATTR VkResult VKAPI_CALL submit(VkQueue queue, uint32_t count, const VkSubmitInfo2* submits,
                                               VkFence fence) {
    last_fence = fence;
    if (fail_flush && fence != immediate_fence && fence != frame_fence) {
      fail_flush = false;
      return VK_ERROR_DEVICE_LOST;
    }
    if (failed_submits == 0) return submit_original(queue, count, submits, fence);
    --failed_submits;
    return VK_ERROR_DEVICE_LOST;
  }
};

void press_f3() {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_F3;
  ASSERT_EQ(SDL_PushEvent(&key), 1) << SDL_GetError();
}

class RenderEngineEditorTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    OverlayCalls::begun = 0;
    OverlayCalls::present_result = VK_SUCCESS;
    OverlayCalls::failed_submits = 0;
    OverlayCalls::fail_flush = false;
    EngineFixture::SetUp();
  }
  std::string config() const override {
    return R"({"windowedWidth": 160, "windowedHeight": 120, "useValidationLayers": true,
               "enableVulkanRayTracing": false})";
  }

  void expect_loop_ends_after(const std::string& failure);
};

TEST_F(RenderEngineEditorTest, ThreeHundredFramesSwitchingEditorModeDrawTheOverlayOnlyInEditorMode) {
  testing::ScopedVulkanHook<PFN_vkCmdBeginRenderPass> begin(vkCmdBeginRenderPass, &OverlayCalls::begin);
  OverlayCalls::begin_original = begin.original();
  int editor_frames = 0;
  for (int frame = 0; frame < 300; ++frame) {
    if (frame % 40 == 20) press_f3();  // on at 20, off at 60, ...
    engine_.run_iteration();
    editor_frames += engine_.repository().free_camera_mode ? 1 : 0;
  }
  EXPECT_EQ(engine_.frame_number(), 300u);
  EXPECT_GT(editor_frames, 100);
  EXPECT_LT(editor_frames, 200);
  EXPECT_EQ(OverlayCalls::begun, editor_frames);
}

// Runs the loop to its end and shuts the engine down; checks that `failure` was
// printed, then the loop's end, then the shutdown.
void RenderEngineEditorTest::expect_loop_ends_after(const std::string& failure) {
  ::testing::internal::CaptureStdout();
  engine_.run();  // returns instead of throwing
  cleanup();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(engine_.quit_requested());
  const auto lost = printed.find(failure);
  const auto ends = printed.find("Render loop ends: the window's surface or the device is lost");
  const auto shutdown = printed.find("Engine shutting down");
  ASSERT_NE(lost, std::string::npos) << printed;
  ASSERT_NE(ends, std::string::npos) << printed;
  ASSERT_NE(shutdown, std::string::npos) << printed;
  EXPECT_LT(lost, ends);
  EXPECT_LT(ends, shutdown);
  // The shutdown ran in order, and the program still reports that the run failed.
  EXPECT_EQ(engine_.exit_status(), EXIT_FAILURE);
}

TEST_F(RenderEngineEditorTest, ALostSurfaceEndsTheLoopAndTheEngineShutsDownInOrder) {
  testing::ScopedVulkanHook<PFN_vkQueuePresentKHR> present(vkQueuePresentKHR, &OverlayCalls::present);
  OverlayCalls::present_original = present.original();
  engine_.run_iteration();
  OverlayCalls::present_result = VK_ERROR_SURFACE_LOST_KHR;
  expect_loop_ends_after("Detected Vulkan error: VK_ERROR_SURFACE_LOST_KHR");
}

// The scene systems' uploads are the first submissions of an iteration: a
// device lost there ends the loop as a lost surface does.
TEST_F(RenderEngineEditorTest, ADeviceLostDuringTheSceneUpdateEndsTheLoopAndTheEngineShutsDownInOrder) {
  testing::ScopedVulkanHook<PFN_vkQueueSubmit2> submit(vkQueueSubmit2, &OverlayCalls::submit);
  OverlayCalls::submit_original = submit.original();
  engine_.run_iteration();
  OverlayCalls::failed_submits = 1;
  expect_loop_ends_after(
      "Detected Vulkan error: VK_ERROR_DEVICE_LOST in expression: vkQueueSubmit2(getGraphicsQueue(), 1, &submit, "
      "immediate_submit_fence_)");
  EXPECT_EQ(OverlayCalls::failed_submits, 0);
}

// Pending image uploads run in the frame's own blocking submission: a device
// lost there ends the loop too.
TEST_F(RenderEngineEditorTest, ADeviceLostDuringTheUploadFlushEndsTheLoopAndTheEngineShutsDownInOrder) {
  testing::ScopedVulkanHook<PFN_vkQueueSubmit2> submit(vkQueueSubmit2, &OverlayCalls::submit);
  OverlayCalls::submit_original = submit.original();
  engine_.gpu().immediateSubmit([](VkCommandBuffer) {});
  OverlayCalls::immediate_fence = OverlayCalls::last_fence;
  OverlayCalls::frame_fence = engine_.render_engine()->frame().render_fence;
  engine_.run_iteration();

  const std::vector<unsigned char> texel = {1, 2, 3, 4};
  foundation::ImageTemplate image("Pending Upload");
  image.set_image_size(1, 1, 0).set_initial_data(texel.data(), texel.size());
  const auto pending = engine_.resource_allocator()->create_image(std::move(image));
  ASSERT_EQ(engine_.resource_allocator()->task_queue().pending(), 1u);
  OverlayCalls::fail_flush = true;
  expect_loop_ends_after(
      "Detected Vulkan error: VK_ERROR_DEVICE_LOST in expression: vkQueueSubmit2(gpu_->getGraphicsQueue(), 1, "
      "&submitInfo2, flushFence)");
  EXPECT_FALSE(OverlayCalls::fail_flush);
}

}  // namespace
}  // namespace velmora
