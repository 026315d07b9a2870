#include "support/imgui_harness.hpp"

#include <imgui_internal.h>

namespace velmora::testing {

ImGuiHarness::ImGuiHarness(std::function<void()> frame, ImVec2 display_size) : frame_(std::move(frame)) {
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = display_size;
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.MousePos = ImVec2(-1.0f, -1.0f);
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
  run_frames(int(ImGui::GetIO().MouseDoubleClickTime * 60.0f) + 2);
}

void ImGuiHarness::drag(ImVec2 from, ImVec2 to, int steps) {
  move_mouse(from);
  press();
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    move_mouse(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
  }
  release();
}

bool ImGuiHarness::window_exists(const char* name) const {
  ImGuiWindow* window = ImGui::FindWindowByName(name);
  return window != nullptr && window->Active;
}

bool ImGuiHarness::hovered_is(const char* window_name, std::initializer_list<const char*> id_path) const {
  const ImGuiContext& g = *GImGui;
  ImGuiWindow* target = ImGui::FindWindowByName(window_name);
  ImGuiWindow* hovered = g.HoveredWindow;
  if (target == nullptr || hovered == nullptr || g.HoveredId == 0) return false;
  // The item may sit in the window itself or in one of its child windows.
  for (ImGuiWindow* w = hovered; w != nullptr; w = w->ParentWindow) {
    if (w == target) {
      ImGuiID id = hovered->ID;
      for (const char* label : id_path) id = ImHashStr(label, 0, id);
      return id == g.HoveredId;
    }
    if (!(w->Flags & ImGuiWindowFlags_ChildWindow)) break;
  }
  return false;
}

std::optional<ImVec2> ImGuiHarness::find_item(const char* window_name, std::initializer_list<const char*> id_path) {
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
  for (float y = min.y + 1.0f; y < max.y; y += 4.0f) {
    for (float x = min.x + 2.0f; x < max.x; x += 8.0f) {
      const ImVec2 at(x, y);
      move_mouse(at);
      if (hovered_is(window_name, id_path)) return at;
    }
  }
  return std::nullopt;
}

bool ImGuiHarness::click_item(const char* window_name, std::initializer_list<const char*> id_path) {
  const auto at = find_item(window_name, id_path);
  if (!at) return false;
  click(*at);
  return true;
}

bool ImGuiHarness::hover_item(const char* window_name, std::initializer_list<const char*> id_path) {
  const auto at = find_item(window_name, id_path);
  if (!at) return false;
  run_frames(3);
  return true;
}

}  // namespace velmora::testing
