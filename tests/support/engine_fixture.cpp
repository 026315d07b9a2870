/*
 * Starts a whole engine for each test and turns collected validation messages into test failures
 * at the end.
 */
#include "support/engine_fixture.hpp"

#include <SDL.h>

#include "foundation/engine_config.hpp"

namespace velmora::testing {

std::string EngineFixture::config() const {
  return R"({"windowedWidth": 200, "windowedHeight": 100, "useValidationLayers": true,
             "enableVulkanRayTracing": false})";
}

void EngineFixture::SetUp() {
  // The configuration object is shared, so values from an earlier test would otherwise carry over.
  foundation::EngineConfig::get() = foundation::EngineConfig{};
  sandbox_.write_config(config());
  // Set before init so that the sink is in place during start-up.
  engine_.gpu().set_debug_message_sink(&validation_);
  ::testing::internal::CaptureStdout();
  engine_.init();
  ::testing::internal::GetCapturedStdout();
  // The window's own start-up events would reach the first iteration.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void EngineFixture::cleanup() {
  engine_.cleanup();
  cleaned_up_ = true;
}

void EngineFixture::TearDown() {
  if (!cleaned_up_) engine_.cleanup();
  // Checked after shutdown so that messages raised by cleanup count too.
  for (const auto& message : validation_.messages()) ADD_FAILURE() << "validation: " << message;
}

}  // namespace velmora::testing
