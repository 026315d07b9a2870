#pragma once

#include <gtest/gtest.h>

#include "application/window/window.hpp"
#include "foundation/engine_config.hpp"
#include "graphics/gpu/gpu.hpp"
#include "support/validation_recorder.hpp"

namespace velmora::testing {

// Default configuration for tests: validation on, a small window, ray tracing as asked.
foundation::EngineConfig test_config(bool ray_tracing = true);

// A window and an initialised device with the validation layers on. Any
// validation message, up to and including the device's destruction (where the
// layers report leaked objects), fails the test.
class GpuFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Override to change the configuration before the device is made.
  virtual void configure(foundation::EngineConfig&) {}
  // Override to release what the test made before the device goes.
  virtual void release() {}

  void expect_no_validation_messages();

  application::Window window_;
  graphics::Gpu gpu_;
  ValidationRecorder validation_;
};

}  // namespace velmora::testing
