/*
 * Brings up a window and a device before each test and takes them down afterwards, with one
 * recorder collecting validation messages throughout. Teardown waits for the device, lets the test
 * release its objects, then destroys the device and the window, and reads the messages last so
 * that those raised by the destruction count too.
 */
#include "support/gpu_fixture.hpp"

namespace velmora::testing {

foundation::EngineConfig test_config(bool ray_tracing) {
  foundation::EngineConfig config;
  config.useValidationLayers = true;
  config.windowedWidth = 160;
  config.windowedHeight = 120;
  config.enableVulkanRayTracing = ray_tracing;
  return config;
}

void GpuFixture::SetUp() {
  foundation::EngineConfig::get() = test_config();
  configure(foundation::EngineConfig::get());
  window_.init();
  // The sink is set before init so that messages from the device's creation can reach it.
  gpu_.set_debug_message_sink(&validation_);
  gpu_.init(&window_);
}

void GpuFixture::TearDown() {
  // Setup may have ended before a device existed, and the wait needs a valid handle.
  if (gpu_.getDevice() != VK_NULL_HANDLE) vkDeviceWaitIdle(gpu_.getDevice());
  release();
  gpu_.cleanup();
  if (window_.handle != nullptr) SDL_DestroyWindow(window_.handle);
  window_.handle = nullptr;
  expect_no_validation_messages();
}

void GpuFixture::expect_no_validation_messages() {
  const auto messages = validation_.messages();
  for (const auto& message : messages) ADD_FAILURE() << "validation: " << message;
  // Clearing keeps a message reported in mid-test from being reported again at teardown.
  validation_.clear();
}

}  // namespace velmora::testing
