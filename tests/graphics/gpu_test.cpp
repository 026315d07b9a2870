/*
 * Drives device start-up, immediate submission, debug naming and Vulkan result checking. Most
 * device tests use the fixture's initialised gpu_ and its validation recorder, while the
 * standalone ones build their own Gpu to reach states such as having no device or a failed init.
 * Behaviour that shows up as text is checked by capturing stdout around the call; a capture has to
 * be closed before the next one starts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/vk_check.hpp"
#include "support/command_recorder.hpp"
#include "support/gpu_fixture.hpp"

namespace velmora {
namespace {

using testing::GpuFixture;

// Runs its tests once with ray tracing off and once with it on. The parameter enters through the
// configuration, so gpu_ is set up for the mode under test.
class GpuRayTracing : public GpuFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void configure(foundation::EngineConfig& config) override { config.enableVulkanRayTracing = GetParam(); }
};

TEST_P(GpuRayTracing, BringsUpTheDeviceWithItsPropertyChain) {
  EXPECT_NE(gpu_.getInstance(), VK_NULL_HANDLE);
  EXPECT_NE(gpu_.getDevice(), VK_NULL_HANDLE);
  EXPECT_NE(gpu_.getGraphicsQueue(), VK_NULL_HANDLE);
  EXPECT_NE(gpu_.getSurface(), VK_NULL_HANDLE);
  EXPECT_NE(gpu_.getDebugMessenger(), VK_NULL_HANDLE);
  // Vulkan packs the major version above the minor and the patch, so a plain integer comparison
  // accepts 1.3 with any patch level and later versions.
  EXPECT_GE(gpu_.getPhysicalDeviceProperties().apiVersion, VK_API_VERSION_1_3);

  const auto properties2 = gpu_.getPhysicalDeviceProperties2();
  EXPECT_EQ(properties2.sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
  EXPECT_STREQ(properties2.properties.deviceName, gpu_.getPhysicalDeviceProperties().deviceName);
  EXPECT_GT(gpu_.getDescriptorBufferProperties().descriptorBufferOffsetAlignment, 0u);

  const auto acceleration = gpu_.getAccelerationStructureProperties();
  EXPECT_EQ(acceleration.sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR);
  // A null pNext means the returned structure can be kept by itself, with no link into the chain
  // it was queried through.
  EXPECT_EQ(acceleration.pNext, nullptr);
  if (GetParam()) {
    EXPECT_GT(acceleration.maxGeometryCount, 0u);
    EXPECT_GT(acceleration.minAccelerationStructureScratchOffsetAlignment, 0u);
  } else {
    VkPhysicalDeviceAccelerationStructurePropertiesKHR zeroed{};
    // The type is set even with ray tracing off, so it is copied over to keep it from counting as
    // a difference; the rest has to be zero.
    zeroed.sType = acceleration.sType;
    EXPECT_EQ(std::memcmp(&acceleration, &zeroed, sizeof(zeroed)), 0);
  }
}

TEST_P(GpuRayTracing, AnnouncesRayTracingOnlyWhenEnabled) {
  // init already ran in SetUp: run a second device to see what it prints.
  graphics::Gpu second;
  // Set before init, so that messages raised while the device comes up are recorded as well.
  second.set_debug_message_sink(&validation_);
  ::testing::internal::CaptureStdout();
  second.init(&window_);
  const std::string output = ::testing::internal::GetCapturedStdout();
  second.cleanup();
  // One comparison serves both modes: the line must be found when the parameter is true and be
  // absent when it is false.
  EXPECT_EQ(output.find("RayTracing features enabled.\n") != std::string::npos, GetParam()) << output;
  // Relies on a machine where Vulkan lists exactly one device; a second one would change the count
  // in this text.
  EXPECT_NE(output.find("Number of devices: 1\nDevice 0: "), std::string::npos) << output;
  EXPECT_NE(output.find("Selected device 0: "), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(RayTracing, GpuRayTracing, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "On" : "Off"; });

using GpuDevice = GpuFixture;

TEST_F(GpuDevice, TwoImmediateSubmissionsInARowEachCompleteOnReturn) {
  VkEvent events[2]{};
  VkEventCreateInfo event_info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
  for (VkEvent& event : events) {
    ASSERT_EQ(vkCreateEvent(gpu_.getDevice(), &event_info, nullptr, &event), VK_SUCCESS);
  }
  for (VkEvent event : events) {
    int calls = 0;
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
      ++calls;
      // The host can read an event's status without waiting. If immediateSubmit returned before
      // the GPU was done, the check after it could still find the event unset.
      vkCmdSetEvent(cmd, event, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    });
    EXPECT_EQ(calls, 1);
    // The GPU has run the command by the time the call returns.
    EXPECT_EQ(vkGetEventStatus(gpu_.getDevice(), event), VK_EVENT_SET);
  }
  for (VkEvent event : events) vkDestroyEvent(gpu_.getDevice(), event, nullptr);
}

// A device may run submissions side by side: each immediate submission orders
// its work after everything submitted before it and before everything after it.
TEST_F(GpuDevice, AnImmediateSubmissionsWorkIsFencedOffByBarriersOnBothSides) {
  testing::CommandRecorder recorder(testing::CommandRecorder::Mode::Forward);
  // The note lands among the recorded commands as a marker, so the barriers can be checked by
  // position: index 0 before the work and index 2 after it.
  gpu_.immediateSubmit([](VkCommandBuffer cmd) { testing::CommandRecorder::note("work", cmd); });
  const auto& commands = recorder.commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].text, "work");
  constexpr VkAccessFlags2 all_memory = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  for (const size_t i : {0u, 2u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(commands[i].kind, testing::CommandRecorder::Command::Kind::Barrier);
    // Position in the list proves the order of execution just for commands recorded into the same
    // command buffer.
    EXPECT_EQ(commands[i].command_buffer, commands[1].command_buffer);
    ASSERT_EQ(commands[i].memory_barriers.size(), 1u);
    const VkMemoryBarrier2& barrier = commands[i].memory_barriers[0];
    EXPECT_EQ(barrier.srcStageMask, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT);
    EXPECT_EQ(barrier.srcAccessMask, all_memory);
    EXPECT_EQ(barrier.dstStageMask, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT);
    EXPECT_EQ(barrier.dstAccessMask, all_memory);
  }
  expect_no_validation_messages();
}

TEST_F(GpuDevice, DebugNamesAcceptViewsThatDoNotEndInNul) {
  VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  VkFence fence = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateFence(gpu_.getDevice(), &info, nullptr, &fence), VK_SUCCESS);
  const std::string text = "Named Fence and more";
  // The view stops after "Named Fence", and the next character in memory is a space, not a
  // terminator. Code that handed data() on as a C string would name the fence "Named Fence and
  // more".
  gpu_.setDebugName(std::string_view(text).substr(0, 11), VK_OBJECT_TYPE_FENCE, reinterpret_cast<uint64_t>(fence));

  // The layers name the fence in their error about a submission with a
  // signalled fence: the name must be the view's eleven characters.
  vkQueueSubmit(gpu_.getGraphicsQueue(), 0, nullptr, fence);
  const auto messages = validation_.messages();
  // This error was provoked on purpose, so it is copied out and cleared before a later check can
  // take it for a real one.
  validation_.clear();
  // The submission above may still refer to the fence, so the queue has to be idle before the
  // fence is destroyed.
  vkQueueWaitIdle(gpu_.getGraphicsQueue());
  vkDestroyFence(gpu_.getDevice(), fence, nullptr);
  // Comes after the fence is destroyed, because a failing ASSERT leaves the test at once.
  ASSERT_FALSE(messages.empty());
  bool named = false;
  for (const std::string& message : messages) {
    EXPECT_EQ(message.find("Named Fence and"), std::string::npos) << message;
    named = named || message.find("[Named Fence]") != std::string::npos;
  }
  EXPECT_TRUE(named) << messages.front();
}

TEST_F(GpuDevice, ImmediateSubmitOfAnEmptyFunctionThrowsBadFunctionCall) {
  // The braces give an empty std::function, which throws when it is called, so the exception comes
  // from inside the submission.
  EXPECT_THROW(gpu_.immediateSubmit({}), std::bad_function_call);
  // The command buffer was left recording; a later submission resets it.
  gpu_.immediateSubmit([](VkCommandBuffer) {});
}

TEST(GpuStandalone, EmptyDebugNameThrowsBeforeTouchingTheDevice) {
  // No device exists: any Vulkan call here would crash.
  graphics::Gpu gpu;
  try {
    // The handle 1 is made up, so the name has to be refused before the handle is used.
    gpu.setDebugName("", VK_OBJECT_TYPE_BUFFER, 1);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Name cannot be empty!");
  }
}

TEST(GpuStandalone, DeviceIndexOutOfRangeThrowsAfterListingTheDevices) {
  // No fixture prepares the global configuration here, so the whole of it is replaced to drop what
  // an earlier test left behind.
  foundation::EngineConfig::get() = testing::test_config(false);
  // With one device listed, 0 is the last valid index and 1 the first invalid one.
  foundation::EngineConfig::get().physicalDeviceIndex = 1;
  application::Window window;
  window.init();
  testing::ValidationRecorder validation;
  graphics::Gpu gpu;
  gpu.set_debug_message_sink(&validation);
  ::testing::internal::CaptureStdout();
  try {
    gpu.init(&window);
    // Records the failure without returning, unlike FAIL, so the capture is still closed and the
    // window destroyed.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Requested Device Index is out of range.");
  }
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Number of devices: 1\nDevice 0: "), std::string::npos) << output;
  EXPECT_EQ(output.find("Selected device"), std::string::npos) << output;
  // init stopped halfway, so cleanup has to cope with a partly built object without a validation
  // message. The window goes afterwards, since a surface made from it must be destroyed first.
  gpu.cleanup();
  SDL_DestroyWindow(window.handle);
  EXPECT_TRUE(validation.messages().empty());
}

struct VkCheckCase {
  VkResult result;
  const char* expected;  // empty: no message, no exception
};

// gtest picks this up by argument-dependent lookup and prints a failing case as its result code
// instead of a dump of bytes.
void PrintTo(const VkCheckCase& c, std::ostream* out) { *out << c.result; }

class VkCheck : public ::testing::TestWithParam<VkCheckCase> {};

TEST_P(VkCheck, PrintsAndThrowsForEverythingButSuccess) {
  const auto& c = GetParam();
  ::testing::internal::CaptureStdout();
  std::string thrown;
  try {
    foundation::vk_check(c.result, "vkDoSomething(device, &info)");
  } catch (const std::runtime_error& error) {
    thrown = error.what();
  }
  // Sits behind the try block, so the capture is closed whether or not something was thrown.
  const std::string output = ::testing::internal::GetCapturedStdout();
  if (*c.expected == '\0') {
    EXPECT_EQ(output, "");
    EXPECT_EQ(thrown, "");
    return;
  }
  // The same sentence is thrown as it stands and printed with a newline added.
  const std::string message =
      std::string("Detected Vulkan error: ") + c.expected + " in expression: vkDoSomething(device, &info)";
  EXPECT_EQ(thrown, message);
  EXPECT_EQ(output, message + "\n");
}

// VK_SUBOPTIMAL_KHR and VK_NOT_READY are positive codes, so a check for negative results alone
// would let them pass. 123456 matches no enumerator and has to reach the fallback text.
INSTANTIATE_TEST_SUITE_P(Results, VkCheck,
                         ::testing::Values(VkCheckCase{VK_SUCCESS, ""},
                                           VkCheckCase{VK_SUBOPTIMAL_KHR, "VK_SUBOPTIMAL_KHR"},
                                           VkCheckCase{VK_NOT_READY, "VK_NOT_READY"},
                                           VkCheckCase{VK_ERROR_DEVICE_LOST, "VK_ERROR_DEVICE_LOST"},
                                           VkCheckCase{static_cast<VkResult>(123456), "Unhandled VkResult"}),
                         [](const auto& p) { return "Case" + std::to_string(p.index); });

}  // namespace
}  // namespace velmora
