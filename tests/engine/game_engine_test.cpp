/*
 * Drives the engine through its public interface and checks the loop's rules for input, editor
 * mode, minimising, quitting and frame time, then the life cycle around them and the full-screen
 * window. Most tests queue synthetic SDL events and then call run_iteration(), which handles
 * everything queued so far, so the grouping of pushes between calls decides which events share an
 * iteration. The life cycle and window tests build their own objects, and where they depend on
 * settings they reset the global configuration first.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "application/engine/game_engine.hpp"
#include "foundation/engine_config.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_sandbox.hpp"

namespace velmora {
namespace {

// The window size that the fixture is expected to configure. The expected mouse values below are
// pixels divided by these.
constexpr uint32_t kWidth = 200;
constexpr uint32_t kHeight = 100;

// Takes the event by value, as SDL copies it into its queue. A failed assertion here leaves only
// this helper, and the test carries on with the failure recorded.
void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

// `x` and `y` are the position in window pixels, `xrel` and `yrel` the movement since the last
// event. SDL does not check that they agree, so tests choose them freely.
void push_motion(int x, int y, int xrel, int yrel) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  event.motion.xrel = xrel;
  event.motion.yrel = yrel;
  push(event);
}

// `scancode` is the physical key and `sym` the letter that the layout puts on it; they are
// separate here so that tests can make them disagree.
void push_key(uint32_t type, SDL_Scancode scancode, SDL_Keycode sym = SDLK_UNKNOWN, uint8_t repeat = 0) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.repeat = repeat;
  push(event);
}

void push_button(uint32_t type, uint8_t button) {
  SDL_Event event{};
  event.type = type;
  event.button.button = button;
  push(event);
}

void push_wheel(int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = y;
  push(event);
}

void push_window_event(uint8_t what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  push(event);
}

// The fixture's engine (a kWidth by kHeight window), ready for pushed events.
class GameEngineTest : public testing::EngineFixture {
 protected:
  const foundation::UserInput& input() const { return engine_.user_input(); }
};

// Looks at the state straight after start-up, before an iteration has run: no frame counted, no
// time passed and the editor camera off.
TEST_F(GameEngineTest, InitOpensTheConfiguredWindowAndStartsWithZeroFrameTime) {
  EXPECT_EQ(engine_.window().width, kWidth);
  EXPECT_EQ(engine_.window().height, kHeight);
  EXPECT_STREQ(SDL_GetWindowTitle(engine_.window().handle), "Velmora Engine");
  EXPECT_EQ(engine_.frame_time(), 0.0f);
  EXPECT_EQ(engine_.frame_number(), 0u);
  EXPECT_FALSE(engine_.repository().free_camera_mode);
}

TEST_F(GameEngineTest, MotionAndWheelHoldForOneIterationWhileKeysAndButtonsPersist) {
  push_motion(50, 25, 4, 2);
  push_motion(100, 50, 20, -10);  // the last motion wins, not the sum
  push_wheel(3);
  push_wheel(-1);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_W);
  push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
  push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE);
  push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1);  // ignored
  engine_.run_iteration();
  // Position and movement are fractions of the window size: 100 / 200 and 50 / 100 give 0.5, 20 /
  // 200 gives 0.1 and -10 / 100 gives -0.1.
  EXPECT_FLOAT_EQ(input().mouse_position_x, 0.5f);
  EXPECT_FLOAT_EQ(input().mouse_position_y, 0.5f);
  EXPECT_FLOAT_EQ(input().mouse_delta_x, 0.1f);
  EXPECT_FLOAT_EQ(input().mouse_delta_y, -0.1f);
  // As with motion, the last wheel event replaces the earlier one; a sum would give 2.
  EXPECT_FLOAT_EQ(input().scroll, -1.0f);
  EXPECT_TRUE(input().W);
  EXPECT_TRUE(input().left_mouse_button);
  EXPECT_TRUE(input().middle_mouse_button);
  EXPECT_FALSE(input().right_mouse_button);
  EXPECT_EQ(engine_.frame_number(), 1u);

  // Nothing is queued for this iteration. The position and the held keys and buttons stay, while
  // movement and scroll return to zero.
  engine_.run_iteration();
  EXPECT_FLOAT_EQ(input().mouse_position_x, 0.5f);
  EXPECT_FLOAT_EQ(input().mouse_position_y, 0.5f);
  EXPECT_EQ(input().mouse_delta_x, 0.0f);
  EXPECT_EQ(input().mouse_delta_y, 0.0f);
  EXPECT_EQ(input().scroll, 0.0f);
  EXPECT_TRUE(input().W);
  EXPECT_TRUE(input().left_mouse_button);

  push_key(SDL_KEYUP, SDL_SCANCODE_W);
  push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
  // The right button goes down in the same iteration in which the left comes up, so the two must
  // be tracked separately.
  push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
  engine_.run_iteration();
  EXPECT_FALSE(input().W);
  EXPECT_FALSE(input().left_mouse_button);
  EXPECT_TRUE(input().right_mouse_button);
}

// Each key is pressed and released under a wrong letter, to show that only its position on the
// keyboard counts.
TEST_F(GameEngineTest, KeysAreReadByScancode) {
  struct KeyCase {
    SDL_Scancode scancode;
    // A pointer to member lets one loop check a different flag for each key.
    bool foundation::UserInput::*field;
  };
  const KeyCase keys[] = {
      {SDL_SCANCODE_W, &foundation::UserInput::W},         {SDL_SCANCODE_S, &foundation::UserInput::S},
      {SDL_SCANCODE_A, &foundation::UserInput::A},         {SDL_SCANCODE_D, &foundation::UserInput::D},
      {SDL_SCANCODE_SPACE, &foundation::UserInput::SPACE}, {SDL_SCANCODE_LSHIFT, &foundation::UserInput::LSHIFT},
      {SDL_SCANCODE_LCTRL, &foundation::UserInput::LCTRL}, {SDL_SCANCODE_LALT, &foundation::UserInput::LALT},
  };
  for (const auto& key : keys) {
    // A layout that puts another letter on the key changes nothing.
    push_key(SDL_KEYDOWN, key.scancode, SDLK_q);
    engine_.run_iteration();
    EXPECT_TRUE(input().*key.field) << SDL_GetScancodeName(key.scancode);
    push_key(SDL_KEYUP, key.scancode, SDLK_q);
    // The release needs an iteration of its own; queued together with the press, it would hide the
    // pressed state from the check above.
    engine_.run_iteration();
    EXPECT_FALSE(input().*key.field) << SDL_GetScancodeName(key.scancode);
  }
  // A key whose code is W but whose position is Z is not W.
  push_key(SDL_KEYDOWN, SDL_SCANCODE_Z, SDLK_w);
  engine_.run_iteration();
  EXPECT_FALSE(input().W);
}

TEST_F(GameEngineTest, F3TogglesEditorModeOnEveryRepeat) {
  push_key(SDL_KEYDOWN, SDL_SCANCODE_F3);
  engine_.run_iteration();
  EXPECT_TRUE(engine_.repository().free_camera_mode);
  // Three repeats in one iteration toggle three times, from on to off, on and off again. Ignoring
  // repeats, or toggling once per iteration whatever the count, could not be told apart by two of
  // them; three end in the off state and the release adds no toggle.
  push_key(SDL_KEYDOWN, SDL_SCANCODE_F3, SDLK_F3, 1);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_F3, SDLK_F3, 1);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_F3, SDLK_F3, 1);
  push_key(SDL_KEYUP, SDL_SCANCODE_F3);
  engine_.run_iteration();
  EXPECT_FALSE(engine_.repository().free_camera_mode);
}

TEST_F(GameEngineTest, MinimisedLoopDrainsEventsButDrawsNothing) {
  // Held before the window is minimised, so that the release further down has something to change.
  push_key(SDL_KEYDOWN, SDL_SCANCODE_D);
  engine_.run_iteration();
  ASSERT_EQ(engine_.frame_number(), 1u);

  push_window_event(SDL_WINDOWEVENT_MINIMIZED);
  engine_.run_iteration();
  EXPECT_TRUE(engine_.is_frozen());
  push_key(SDL_KEYUP, SDL_SCANCODE_D);  // released while minimised
  engine_.run_iteration();
  engine_.run_iteration();
  // Still the count from before minimising: neither the iteration that received the event nor the
  // two after it drew a frame.
  EXPECT_EQ(engine_.frame_number(), 1u);
  // The release was handled while frozen. Had the events been left unread, the key would seem held
  // after the restore.
  EXPECT_FALSE(input().D);

  push_window_event(SDL_WINDOWEVENT_RESTORED);
  engine_.run_iteration();
  EXPECT_FALSE(engine_.is_frozen());
  EXPECT_EQ(engine_.frame_number(), 2u);
  // The first frame after the restore is given the whole frozen period.
  EXPECT_GE(engine_.frame_time(), 0.3f);
}

// The quit event sits between two key presses, so the test can see whether events behind it are
// still handled and whether the frame is still drawn.
TEST_F(GameEngineTest, QuitCompletesTheIterationItArrivedIn) {
  push_key(SDL_KEYDOWN, SDL_SCANCODE_A);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_S);  // same iteration: still read
  ::testing::internal::CaptureStdout();
  // Returns only because the quit event is already queued; without it the loop would go on.
  engine_.run();
  const std::string output = ::testing::internal::GetCapturedStdout();
  // Compares the whole output, so another line printed during the loop would fail the test.
  EXPECT_EQ(output, "Render loop starts\n");
  EXPECT_TRUE(engine_.quit_requested());
  EXPECT_EQ(engine_.exit_status(), EXIT_SUCCESS);
  // One frame was drawn although the quit came in its own iteration, and no second iteration
  // followed.
  EXPECT_EQ(engine_.frame_number(), 1u);
  EXPECT_TRUE(input().A);
  EXPECT_TRUE(input().S);
  EXPECT_GT(engine_.frame_time(), 0.0f);
}

// Checks that the loop hands its frame time to the renderer through the configuration that the GUI
// edits too.
TEST_F(GameEngineTest, EachIterationDrawsAFrameWithItsTimeInTheRenderConfig) {
  graphics::RenderEngine* renderer = engine_.render_engine();
  ASSERT_NE(renderer, nullptr);
  foundation::RenderConfig& config = engine_.gui_capabilities().get_render_config();
  // Compares addresses: both sides must be the same object, or changes made by the GUI would not
  // reach the renderer.
  EXPECT_EQ(&config, &renderer->config());
  config.luminance.time_coeff = 123.0f;  // as the GUI may; the loop replaces it
  engine_.run_iteration();
  engine_.run_iteration();
  EXPECT_EQ(config.luminance.time_coeff, engine_.frame_time());
  // Guards the comparison above, which would also hold if the frame time itself were 123.
  EXPECT_LT(config.luminance.time_coeff, 123.0f);
  // The finished scene image is left as a transfer source, the layout from which it can be copied
  // to the swapchain image.
  EXPECT_EQ(renderer->scene_final()->current_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  EXPECT_EQ(engine_.frame_number(), 2u);
}

// No window or device exists at this point, so cleanup() has to get by without them.
TEST(GameEngineLifecycle, CleanupBeforeInitOnlyPrints) {
  GameEngine engine;
  ::testing::internal::CaptureStdout();
  engine.cleanup();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Engine shutting down\n");
}

TEST(GameEngineLifecycle, ANumberNoDoubleHoldsInTheConfigurationStartsTheEngineWithTheConfigurationsMessage) {
  testing::EngineSandbox sandbox;
  foundation::EngineConfig::get() = foundation::EngineConfig{};
  // The largest double is about 1.8e308, so 1e400 cannot be represented and the parser reports an
  // overflow. The keys around it are valid and show how far reading got.
  sandbox.write_config(R"({"windowedWidth": 240, "windowedHeight": 1e400, "useVsync": true})");
  GameEngine engine;
  ::testing::internal::CaptureStdout();
  engine.init();
  engine.cleanup();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 makes this a test that the output starts with the message,
  // so it must come before anything else start-up prints.
  EXPECT_EQ(printed.rfind("JSON type error in configuration file: [json.exception.out_of_range.406] number overflow "
                          "parsing '1e400'\n",
                          0),
            0u)
      << printed;
  EXPECT_NE(printed.find("Engine initialized\n"), std::string::npos) << printed;
  // The width came before the failing key; the height and what follows kept their defaults.
  EXPECT_EQ(engine.window().width, 240u);
  // Compared with a fresh configuration object, so the test does not depend on what the default
  // height is.
  EXPECT_EQ(engine.window().height, foundation::EngineConfig{}.windowedHeight);
  // The file asks for true after the bad number, so false shows that this key was not applied.
  EXPECT_FALSE(foundation::EngineConfig::get().useVsync);
}

// Covers zero, a negative number and a positive size that is too large. The message must contain
// the name of the setting, so that the user knows which one to change.
TEST(GameEngineLifecycle, UnusableWindowSizeNamesTheSetting) {
  struct SizeCase {
    const char* config;
    const char* setting;
  };
  const SizeCase cases[] = {{R"({"windowedWidth": 0})", "windowedWidth"},
                            {R"({"windowedHeight": 0})", "windowedHeight"},
                            {R"({"windowedWidth": 20000})", "windowedWidth"},
                            {R"({"windowedHeight": -1})", "windowedHeight"}};
  // Each case gets a new sandbox, a reset configuration and its own engine, so the width refused
  // in one case cannot cause the failure in the next.
  for (const auto& c : cases) {
    testing::EngineSandbox sandbox;
    foundation::EngineConfig::get() = foundation::EngineConfig{};
    sandbox.write_config(c.config);
    GameEngine engine;
    try {
      engine.init();
      // Reached only when init() accepts the size. An exception not derived from
      // std::runtime_error is not caught here and fails the test as well.
      ADD_FAILURE() << c.config << ": no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.setting), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Full screen replaces the configured 640 by 480 in memory only, so that the windowed size the
// user chose is still in the file for later.
TEST(WindowFullscreen, TakesTheDesktopSizeInMemoryAndLeavesTheFileAlone) {
  testing::EngineSandbox sandbox;
  const std::string text = R"({"useFullscreen": true, "windowedWidth": 640, "windowedHeight": 480})";
  sandbox.write_config(text);
  foundation::EngineConfig::get() = foundation::EngineConfig{};
  // This test has no engine to load the configuration, so it does so itself, before the window
  // reads it.
  foundation::EngineConfig::load_or_create("../config.json");

  application::Window window;
  window.init();
  SDL_DisplayMode desktop{};
  // Display 0 is the one whose size the window is expected to take.
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  EXPECT_EQ(window.width, static_cast<uint32_t>(desktop.w));
  EXPECT_EQ(window.height, static_cast<uint32_t>(desktop.h));
  EXPECT_EQ(foundation::EngineConfig::get().windowedWidth, window.width);
  EXPECT_EQ(foundation::EngineConfig::get().windowedHeight, window.height);
  // The window was opened without an engine around it, so the test closes it itself.
  SDL_DestroyWindow(window.handle);

  std::ifstream in(sandbox.config_path());
  // Compares the whole text, so a rewrite would show even if it changed only the spacing or added
  // default keys.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

}  // namespace
}  // namespace velmora
