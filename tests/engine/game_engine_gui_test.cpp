/*
 * Checks that the engine loop drives Dear ImGui: one GUI frame per iteration unless minimised, key
 * events passed on to it, and its context ended with the settings written at cleanup. Events are
 * put into SDL's queue and take effect in the next run_iteration().
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "support/engine_fixture.hpp"

namespace velmora {
namespace {

// SDL_PushEvent returns 1 only when the event was queued; a filtered event gives 0 and an error a
// negative value.
void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

using GameEngineGuiTest = testing::EngineFixture;

TEST_F(GameEngineGuiTest, EveryUnfrozenIterationBuildsOneGuiFrame) {
  ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
  // Start-up may already have built GUI frames, so the test compares differences and not absolute
  // counts.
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
  // The event is handled before the GUI frame would begin, so even the iteration that receives it
  // adds none.
  EXPECT_EQ(ImGui::GetFrameCount(), before + 2);
}

TEST_F(GameEngineGuiTest, EventsReachTheGuiAsWellAsTheInput) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_A;
  push(key);
  engine_.run_iteration();
  EXPECT_TRUE(engine_.user_input().A);
  // The GUI's key array is indexed by scancode here, the same code that the engine's input reads.
  EXPECT_TRUE(ImGui::GetIO().KeysDown[SDL_SCANCODE_A]);
}

TEST_F(GameEngineGuiTest, CleanupEndsTheGuiContextAndSavesItsSettings) {
  engine_.run_iteration();
  cleanup();
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_TRUE(std::filesystem::exists("imgui.ini"));
}

}  // namespace
}  // namespace velmora
