#pragma once

// A headless Dear ImGui context for widget tests, driven by scripted mouse and keys.

#include <imgui.h>

#include <functional>
#include <optional>
#include <vector>

namespace velmora::testing {

// A bare ImGui context with a built font atlas and no back ends, driven by
// the mouse state a test sets. `frame` builds one whole frame, NewFrame to
// Render.
class ImGuiHarness {
 public:
  explicit ImGuiHarness(std::function<void()> frame, ImVec2 display_size = ImVec2(1280.0f, 720.0f));
  ~ImGuiHarness();
  ImGuiHarness(const ImGuiHarness&) = delete;
  ImGuiHarness& operator=(const ImGuiHarness&) = delete;

  void run_frame();
  void run_frames(int count);
  void move_mouse(ImVec2 position);  // one frame with the mouse there
  void press();                      // one frame with the left button down
  void release();                    // one frame with it up
  void click(ImVec2 position);       // move, press, release
  // Press at `from`, move to `to` in `steps` frames with the button held, release.
  void drag(ImVec2 from, ImVec2 to, int steps = 4);

  // Sweeps the mouse over the window called `window_name` (or its child
  // windows) until the item whose ID the labels give, pushed in order from the
  // window's own, is hovered. Leaves the mouse there.
  std::optional<ImVec2> find_item(const char* window_name, const std::vector<const char*>& id_path);
  // find_item, then a click there. False when the item is not found.
  bool click_item(const char* window_name, const std::vector<const char*>& id_path);
  // Hover an item for a few frames (opens submenus). False when not found.
  bool hover_item(const char* window_name, const std::vector<const char*>& id_path);

  // Ctrl+click on the item (a slider or drag turns into a text field), type
  // `text` over its selected contents and press Enter. False when not found.
  bool type_into(const char* window_name, const std::vector<const char*>& id_path, const char* text);
  // Opens the combo and clicks its item `item_label` at `index`. False when
  // either is not found.
  bool choose_in_combo(const char* window_name, const std::vector<const char*>& id_path, int index,
                       const char* item_label);

  // Like find_item, for an item whose ID `id_of` derives from its window's.
  std::optional<ImVec2> find_id(const char* window_name, const std::function<ImGuiID(ImGuiID window_id)>& id_of);
  // Ctrl+click at `at`, type `text` over the field's selected contents and press Enter.
  void type_at(ImVec2 at, const char* text);

  bool window_exists(const char* name) const;

 private:
  bool hovered_is(const char* window_name, const std::vector<const char*>& id_path) const;
  void press_enter();

  std::function<void()> frame_;
  ImGuiContext* context_ = nullptr;
};

}  // namespace velmora::testing
