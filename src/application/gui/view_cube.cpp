// Drawing the view cube.
#include "application/gui/view_cube.hpp"

#include <algorithm>
#include <array>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace velmora::application {

namespace {

// Draws a small cube that shows how the camera is turned, and turns the camera when a face is
// clicked. Each face is projected with the rotation of the view alone, tested against the mouse
// and, if it looks towards the eye, filled with its own or the hover colour. A click on the
// hovered face then rebuilds the view so that the camera looks at the same point from that face's
// side.
struct Face {
  glm::vec3 normal;
  glm::vec3 u;  // the face's two edge directions
  glm::vec3 v;
  ImU32 color;
};

// +x, -x, +y, -y, +z, -z: positive faces bright, negative ones dark.
constexpr std::array<Face, 6> kFaces = {{
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, IM_COL32(200, 70, 70, 255)},
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, IM_COL32(110, 40, 40, 255)},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, IM_COL32(70, 190, 70, 255)},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, IM_COL32(40, 100, 40, 255)},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, IM_COL32(70, 100, 210, 255)},
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, IM_COL32(40, 55, 110, 255)},
}};
constexpr ImU32 kHoverColor = IM_COL32(255, 210, 40, 255);

// The sign tells on which side of `a` the vector `b` lies.
float cross2(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }

// Inside a convex quad given in either winding.
bool inside(const std::array<glm::vec2, 4>& quad, glm::vec2 p) {
  bool has_negative = false;
  bool has_positive = false;
  for (size_t i = 0; i < quad.size(); ++i) {
    const float side = cross2(quad[(i + 1) % 4] - quad[i], p - quad[i]);
    // A point on an edge gives 0 and sets neither flag, so edges count as inside. Collecting both
    // signs makes the winding irrelevant, and it does differ: opposite faces share the same u and
    // v.
    has_negative |= side < 0.0f;
    has_positive |= side > 0.0f;
  }
  return !(has_negative && has_positive);
}

}  // namespace

bool view_manipulate(glm::mat4& view, float length, ImVec2 position, ImVec2 size, ImU32 background_color) {
  ImDrawList* draw_list = ImGui::GetBackgroundDrawList();
  draw_list->AddRectFilled(position, ImVec2(position.x + size.x, position.y + size.y), background_color);

  // Cutting the matrix to 3x3 drops the translation, so the cube turns with the camera but does
  // not move.
  const glm::mat3 rotation(view);
  const glm::vec2 center(position.x + size.x * 0.5f, position.y + size.y * 0.5f);
  // A cube corner lies sqrt(3) half extents from the centre, about 0.485 of the shorter side, so
  // the cube stays within the rectangle however it is turned.
  const float half_extent = std::min(size.x, size.y) * 0.28f;
  const auto to_screen = [&](const glm::vec3& world) {
    const glm::vec3 seen = rotation * world;
    // y is negated because screen y grows downwards.
    return center + glm::vec2(seen.x, -seen.y) * half_extent;
  };

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const glm::vec2 mouse_point(mouse.x, mouse.y);
  // Blocks the click, not the highlight, while a window or an active item has the mouse.
  const bool may_click = !ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow) && !ImGui::IsAnyItemActive();
  int hovered = -1;
  std::array<std::array<glm::vec2, 4>, 6> quads{};
  std::array<float, 6> depth{};
  for (size_t f = 0; f < kFaces.size(); ++f) {
    const Face& face = kFaces[f];
    quads[f] = {to_screen(face.normal - face.u - face.v), to_screen(face.normal + face.u - face.v),
                to_screen(face.normal + face.u + face.v), to_screen(face.normal - face.u + face.v)};
    depth[f] = (rotation * face.normal).z;  // the eye looks down -z: faces with z > 0 face it
    if (depth[f] > 0.0f && inside(quads[f], mouse_point)) hovered = static_cast<int>(f);
  }
  // The front faces do not overlap each other in an orthographic view.
  for (size_t f = 0; f < kFaces.size(); ++f) {
    // Back faces and faces seen exactly edge-on are skipped, so no depth sorting is needed.
    if (depth[f] <= 0.0f) continue;
    const ImU32 color = static_cast<int>(f) == hovered ? kHoverColor : kFaces[f].color;
    draw_list->AddQuadFilled(ImVec2(quads[f][0].x, quads[f][0].y), ImVec2(quads[f][1].x, quads[f][1].y),
                             ImVec2(quads[f][2].x, quads[f][2].y), ImVec2(quads[f][3].x, quads[f][3].y), color);
  }

  if (hovered < 0 || !may_click || !ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return false;
  // Keep the point `length` ahead of the eye and look at it along the face's axis.
  const glm::mat4 camera = glm::inverse(view);
  const glm::vec3 eye(camera[3]);
  // The camera looks along its own -z, hence the minus sign on the third column.
  const glm::vec3 forward = -glm::vec3(camera[2]);
  const glm::vec3 target = eye + forward * length;
  const glm::vec3& normal = kFaces[static_cast<size_t>(hovered)].normal;
  // Looking along y, the usual up vector would be parallel to the line of sight and lookAt would
  // have no defined result. The top face uses -z as up and the bottom face +z.
  const glm::vec3 up = std::abs(normal.y) > 0.5f ? glm::vec3(0.0f, 0.0f, -normal.y) : glm::vec3(0.0f, 1.0f, 0.0f);
  // The eye moves to the face's side of the target at distance `length`, so the target keeps its
  // distance.
  view = glm::lookAt(target + normal * length, target, up);
  return true;
}

}  // namespace velmora::application
