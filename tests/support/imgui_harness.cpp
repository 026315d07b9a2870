/*
 * Drives a Dear ImGui context frame by frame with scripted input and finds items by hovering them,
 * since ImGui keeps no list of item positions. An input step sets fields of ImGuiIO and then
 * builds a frame, because a change has no effect until a frame reads it. The finders move the
 * mouse over a window until the hovered ID equals a hash of the wanted labels, and the click and
 * typing helpers act on the point found. Mouse and button state carry over between calls.
 */
#include "support/imgui_harness.hpp"

#include <imgui_internal.h>


namespace velmora::testing {

namespace {

// Any free slot of io.KeysDown: the bare context has no back end to map keys.
constexpr int kEnterKey = 13;

}  // namespace

ImGuiHarness::ImGuiHarness(std::function<void()> frame, ImVec2 display_size) : frame_(std::move(frame)) {
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = display_size;
  // A fixed step ties ImGui's clock to the frame count: 60 frames are one second, which click and
  // type_at rely on to wait by frames.
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // Fetching the pixels is what builds the atlas, and NewFrame asserts on an unbuilt one.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.MousePos = ImVec2(-1.0f, -1.0f);
  io.KeyMap[ImGuiKey_Enter] = kEnterKey;
}

ImGuiHarness::~ImGuiHarness() { ImGui::DestroyContext(context_); }

void ImGuiHarness::run_frame() {
  ImGui::SetCurrentContext(context_);
  frame_();
}

void ImGuiHarness::run_frames(int count) {
  for (int i = 0; i < count; ++i) run_frame();
}

void ImGuiHarness::move_mouse(ImVec2 position) {
  ImGui::GetIO().MousePos = position;
  run_frame();
}

void ImGuiHarness::press() {
  ImGui::GetIO().MouseDown[0] = true;
  run_frame();
}

void ImGuiHarness::release() {
  ImGui::GetIO().MouseDown[0] = false;
  run_frame();
}

void ImGuiHarness::click(ImVec2 position) {
  move_mouse(position);
  press();
  release();
  // Keep clicks apart so that two in a row never make a double click.
  ImGui::GetIO().MousePos = ImVec2(-1.0f, -1.0f);
  // At ImGui's default of 0.30 s this is 18 + 2 = 20 frames, with the mouse off the display.
  run_frames(int(ImGui::GetIO().MouseDoubleClickTime * 60.0f) + 2);
}

void ImGuiHarness::drag(ImVec2 from, ImVec2 to, int steps) {
  move_mouse(from);
  press();
  for (int i = 1; i <= steps; ++i) {
    // t ends at exactly 1, so the last move lands on `to`: 4 steps from x = 100 to 200 visit 125,
    // 150, 175 and 200.
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    move_mouse(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
  }
  release();
}

bool ImGuiHarness::window_exists(const char* name) const {
  ImGuiWindow* window = ImGui::FindWindowByName(name);
  // ImGui keeps a window after its last Begin, so only Active tells whether the latest frame
  // submitted it.
  return window != nullptr && window->Active;
}

bool ImGuiHarness::hovered_is(const char* window_name, const std::vector<const char*>& id_path) const {
  const ImGuiContext& g = *GImGui;
  ImGuiWindow* target = ImGui::FindWindowByName(window_name);
  ImGuiWindow* hovered = g.HoveredWindow;
  if (target == nullptr || hovered == nullptr || g.HoveredId == 0) return false;
  // The item may sit in the window itself or in one of its child windows.
  for (ImGuiWindow* w = hovered; w != nullptr; w = w->ParentWindow) {
    if (w == target) {
      // A child window seeds its ID stack with its own ID, so the hash starts from the hovered
      // window, not from the target.
      ImGuiID id = hovered->ID;
      for (const char* label : id_path) id = ImHashStr(label, 0, id);
      return id == g.HoveredId;
    }
    if (!(w->Flags & ImGuiWindowFlags_ChildWindow)) break;
  }
  return false;
}

std::optional<ImVec2> ImGuiHarness::find_id(const char* window_name,
                                            const std::function<ImGuiID(ImGuiID window_id)>& id_of) {
  run_frames(2);
  ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  if (window == nullptr) return std::nullopt;
  // As find_item: the item may sit in one of the window's child windows.
  const auto hovered = [&] {
    const ImGuiContext& g = *GImGui;
    for (ImGuiWindow* w = g.HoveredWindow; w != nullptr; w = w->ParentWindow) {
      if (w == window) return g.HoveredId != 0 && g.HoveredId == id_of(g.HoveredWindow->ID);
      if (!(w->Flags & ImGuiWindowFlags_ChildWindow)) break;
    }
    return false;
  };
  for (float y = window->Pos.y + 1.0f; y < window->Pos.y + window->Size.y; y += 3.0f) {
    // Each probe costs one frame; an item more than 6 wide and 3 tall cannot slip between the
    // probes.
    for (float x = window->Pos.x + 2.0f; x < window->Pos.x + window->Size.x; x += 6.0f) {
      move_mouse(ImVec2(x, y));
      if (hovered()) return ImVec2(x, y);
    }
  }
  return std::nullopt;
}

std::optional<ImVec2> ImGuiHarness::find_item(const char* window_name, const std::vector<const char*>& id_path) {
  // A window that sizes itself to its contents settles over its first frames.
  run_frames(2);
  ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  if (window == nullptr) return std::nullopt;
  const ImVec2 min = window->Pos;
  const ImVec2 max(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
  // Most items start at the left edge: try a column there first, then the whole window.
  for (float y = min.y + 1.0f; y < max.y; y += 3.0f) {
    const ImVec2 at(min.x + 14.0f, y);
    move_mouse(at);
    if (hovered_is(window_name, id_path)) return at;
  }
  // In a 200 by 300 window this takes up to 75 rows of 25 probes, 1875 frames, against 100 for the
  // column.
  for (float y = min.y + 1.0f; y < max.y; y += 4.0f) {
    for (float x = min.x + 2.0f; x < max.x; x += 8.0f) {
      const ImVec2 at(x, y);
      move_mouse(at);
      if (hovered_is(window_name, id_path)) return at;
    }
  }
  return std::nullopt;
}

bool ImGuiHarness::click_item(const char* window_name, const std::vector<const char*>& id_path) {
  const auto at = find_item(window_name, id_path);
  if (!at) return false;
  click(*at);
  return true;
}

bool ImGuiHarness::hover_item(const char* window_name, const std::vector<const char*>& id_path) {
  const auto at = find_item(window_name, id_path);
  if (!at) return false;
  run_frames(3);
  return true;
}

void ImGuiHarness::press_enter() {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[kEnterKey] = true;
  run_frame();
  // The key must be up for a frame of its own, or the next Enter would count as held, not pressed.
  io.KeysDown[kEnterKey] = false;
  run_frame();
}

bool ImGuiHarness::type_into(const char* window_name, const std::vector<const char*>& id_path, const char* text) {
  const auto at = find_item(window_name, id_path);
  if (!at) return false;
  type_at(*at, text);
  return true;
}

void ImGuiHarness::type_at(ImVec2 at, const char* text) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = true;
  move_mouse(at);
  press();
  // Ctrl goes up before the text is queued, since a text field ignores characters while Ctrl is
  // down.
  io.KeyCtrl = false;
  release();
  io.AddInputCharactersUTF8(text);
  run_frame();
  press_enter();
  io.MousePos = ImVec2(-1.0f, -1.0f);
  run_frames(int(io.MouseDoubleClickTime * 60.0f) + 2);
}

bool ImGuiHarness::choose_in_combo(const char* window_name, const std::vector<const char*>& id_path, int index,
                                   const char* item_label) {
  if (!click_item(window_name, id_path)) return false;
  // A combo's list is a popup of its own; each item is a Selectable of its
  // label pushed under the item's index.
  const char* popup_name = "##Combo_00";
  // Rebuilds the ID as ImGui makes it: the raw bytes of the index hashed onto the popup's ID, then
  // the label hashed onto that.
  const auto at = find_id(popup_name, [&](ImGuiID window_id) {
    return ImHashStr(item_label, 0, ImHashData(&index, sizeof(index), window_id));
  });
  if (!at) return false;
  click(*at);
  return true;
}

}  // namespace velmora::testing
