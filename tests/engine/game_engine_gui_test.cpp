#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "application/engine/game_engine.hpp"
#include "foundation/engine_config.hpp"
#include "support/engine_sandbox.hpp"
#include "support/validation_recorder.hpp"

namespace velmora {
namespace {

void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

// A whole engine in a sandbox, started with validation on, its own events drained.
class GameEngineGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::EngineConfig::get() = foundation::EngineConfig{};
    sandbox_.write_config(R"({"windowedWidth": 200, "windowedHeight": 100, "useValidationLayers": true,
                              "enableVulkanRayTracing": false})");
    engine_.gpu().set_debug_message_sink(&validation_);
    engine_.init();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    if (!cleaned_up_) engine_.cleanup();
    for (const auto& message : validation_.messages()) ADD_FAILURE() << "validation: " << message;
  }

  testing::EngineSandbox sandbox_;
  testing::ValidationRecorder validation_;
  GameEngine engine_;
  bool cleaned_up_ = false;
};

TEST_F(GameEngineGuiTest, EveryUnfrozenIterationBuildsOneGuiFrame) {
  ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
  const int before = ImGui::GetFrameCount();
  engine_.run_iteration();
  engine_.run_iteration();
  EXPECT_EQ(ImGui::GetFrameCount(), before + 2);
  EXPECT_NE(ImGui::GetDrawData(), nullptr);

  SDL_Event minimised{};
  minimised.type = SDL_WINDOWEVENT;
  minimised.window.event = SDL_WINDOWEVENT_MINIMIZED;
  push(minimised);
  engine_.run_iteration();
  EXPECT_EQ(ImGui::GetFrameCount(), before + 2);
}

TEST_F(GameEngineGuiTest, EventsReachTheGuiAsWellAsTheInput) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_A;
  push(key);
  engine_.run_iteration();
  EXPECT_TRUE(engine_.user_input().A);
  EXPECT_TRUE(ImGui::GetIO().KeysDown[SDL_SCANCODE_A]);
}

TEST_F(GameEngineGuiTest, CleanupEndsTheGuiContextAndSavesItsSettings) {
  engine_.run_iteration();
  engine_.cleanup();
  cleaned_up_ = true;
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_TRUE(std::filesystem::exists("imgui.ini"));
}

}  // namespace
}  // namespace velmora
