// The transform gizmo: handles drawn with ImGui, hover and drag.
#include "application/gui/transform_gizmo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/norm.hpp>

#include "foundation/camera_depth.hpp"

namespace velmora::application {

namespace {

// Lets the user move, turn or stretch an object by dragging handles laid over the scene. Each call
// to `manipulate` builds a Frame, which holds the object's origin, its unit axes, the handle size
// and the mouse ray, and the picking, dragging and drawing steps all work from such a Frame. A
// press on a handle stores the matrix and the grabbed point in `drag_`; later frames compute the
// result from that stored start, not from the previous frame. The rectangle has to be set and
// `begin_frame` called before `manipulate`. The matrix helpers at the top split a matrix into
// translation, rotation and scale and join them again.
constexpr float kHandleFraction = 0.12f;  // handle length against the rectangle's height
constexpr float kPickDistance = 8.0f;     // pixels from a handle that still grab it
constexpr float kMinScaleRatio = 0.001f;  // a zero scale would make the matrix singular
constexpr int kRingSegments = 64;

constexpr std::array<ImU32, 3> kAxisColors = {IM_COL32(230, 60, 60, 255), IM_COL32(60, 200, 60, 255),
                                              IM_COL32(70, 110, 240, 255)};
constexpr ImU32 kActiveColor = IM_COL32(255, 210, 40, 255);

// Projects `p` onto the line through `a` and `b` and clamps the parameter to 0..1, so that beyond
// an end the distance is measured to that end point.
float distance_to_segment(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
  const glm::vec2 ab = b - a;
  const float length2 = glm::dot(ab, ab);
  // A segment of no length has no direction to divide by; t = 0 then measures the distance to `a`.
  const float t = length2 > 0.0f ? std::clamp(glm::dot(p - a, ab) / length2, 0.0f, 1.0f) : 0.0f;
  return glm::length(p - (a + t * ab));
}

ImVec2 im(glm::vec2 v) { return ImVec2(v.x, v.y); }

}  // namespace

glm::mat4 recompose_matrix(glm::vec3 translation, glm::vec3 rotation_degrees, glm::vec3 scale) {
  const glm::quat rotation(glm::radians(rotation_degrees));
  return glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(rotation) *
         glm::scale(glm::mat4(1.0f), scale);
}

MatrixComponents decompose_matrix(const glm::mat4& matrix) {
  MatrixComponents components;
  components.translation = glm::vec3(matrix[3]);
  for (int k = 0; k < 3; ++k) components.scale[k] = glm::length(glm::vec3(matrix[k]));
  // Goes through matrix_rotation because the columns still carry the scale, and the Euler angles
  // need a unit quaternion.
  components.rotation_degrees = glm::degrees(glm::eulerAngles(matrix_rotation(matrix)));
  return components;
}

glm::quat matrix_rotation(const glm::mat4& matrix) {
  glm::mat3 rotation(1.0f);
  for (int k = 0; k < 3; ++k) {
    const glm::vec3 column(matrix[k]);
    const float length = glm::length(column);
    // A zero column cannot be normalised, so it keeps the identity's axis.
    if (length > 0.0f) rotation[k] = column / length;
  }
  return glm::normalize(glm::quat_cast(rotation));
}

// Everything one call needs to map between the world and the screen.
struct TransformGizmo::Frame {
  glm::mat4 view_projection{1.0f};
  glm::mat4 inverse_view_projection{1.0f};
  glm::vec2 rect_min{0.0f};
  glm::vec2 rect_size{1.0f};
  glm::vec3 origin{0.0f};
  std::array<glm::vec3, 3> axes{};
  float size = 1.0f;  // handle length in world units
  glm::vec2 mouse{0.0f};
  glm::vec3 ray_origin{0.0f};
  glm::vec3 ray_direction{0.0f, 0.0f, -1.0f};

  // Projects a world point to pixels. The y term is subtracted because clip space has y up and the
  // screen has y down: ndc (0, 0) lands in the middle of the rectangle and ndc (-1, 1) on
  // `rect_min`.
  std::optional<glm::vec2> to_screen(const glm::vec3& p) const {
    const glm::vec4 clip = view_projection * glm::vec4(p, 1.0f);
    if (clip.w <= 1e-6f) return std::nullopt;  // behind the eye
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return rect_min + glm::vec2((ndc.x * 0.5f + 0.5f) * rect_size.x, (0.5f - ndc.y * 0.5f) * rect_size.y);
  }

  // Closest point to the mouse ray on the line through the origin along `axis`.
  std::optional<glm::vec3> on_axis_line(const glm::vec3& axis) const {
    const glm::vec3 w0 = origin - ray_origin;
    const float b = glm::dot(axis, ray_direction);
    // This is the closest-point formula for two lines with both directions of unit length, which
    // `make_frame` provides; b is the cosine between them, so the denominator is zero when they
    // are parallel.
    const float denominator = 1.0f - b * b;
    if (std::abs(denominator) < 1e-6f) return std::nullopt;  // the ray runs along the axis
    const float t = (b * glm::dot(ray_direction, w0) - glm::dot(axis, w0)) / denominator;
    return origin + t * axis;
  }

  // Where the mouse ray meets the plane through the origin normal to `axis`.
  std::optional<glm::vec3> on_axis_plane(const glm::vec3& axis) const {
    const float facing = glm::dot(ray_direction, axis);
    // The ray runs along the plane and meets it nowhere, or everywhere.
    if (std::abs(facing) < 1e-6f) return std::nullopt;
    const float t = glm::dot(origin - ray_origin, axis) / facing;
    return ray_origin + t * ray_direction;
  }

  // The outline of a rotation ring as screen points. The loop includes the last index, so the
  // first point is repeated and the line closes: 65 points for 64 segments. Points behind the eye
  // are left out, so the list can be shorter or empty.
  std::vector<glm::vec2> ring(int axis) const {
    // The other two axes in cyclic order span the ring's plane: axis 1 takes axes 2 and 0.
    const glm::vec3& u = axes[(axis + 1) % 3];
    const glm::vec3& v = axes[(axis + 2) % 3];
    std::vector<glm::vec2> points;
    for (int i = 0; i <= kRingSegments; ++i) {
      const float angle = glm::two_pi<float>() * static_cast<float>(i) / kRingSegments;
      const auto p = to_screen(origin + size * (std::cos(angle) * u + std::sin(angle) * v));
      if (p) points.push_back(*p);
    }
    return points;
  }
};

std::optional<TransformGizmo::Frame> TransformGizmo::make_frame(const glm::mat4& view, const glm::mat4& projection,
                                                const glm::mat4& matrix, glm::vec2 rect_min, glm::vec2 rect_size) {
  TransformGizmo::Frame frame;
  frame.view_projection = projection * view;
  frame.inverse_view_projection = glm::inverse(frame.view_projection);
  frame.rect_min = rect_min;
  frame.rect_size = rect_size;
  frame.origin = glm::vec3(matrix[3]);
  for (int k = 0; k < 3; ++k) {
    const glm::vec3 column(matrix[k]);
    const float length = glm::length(column);
    glm::vec3 unit(0.0f);
    unit[k] = 1.0f;
    // A column scaled to almost nothing has no usable direction; the world axis stands in, so the
    // handle can still be shown.
    frame.axes[k] = length > 1e-6f ? column / length : unit;
  }
  // The clip-space w of the origin scales the handle below; in a perspective it grows with depth,
  // which keeps the handle the same size on screen.
  const float w = (frame.view_projection * glm::vec4(frame.origin, 1.0f)).w;
  if (w <= 1e-6f || std::abs(projection[1][1]) < 1e-12f) return std::nullopt;
  // World length that shows as the wanted number of pixels at the origin's depth.
  frame.size = kHandleFraction * 2.0f * w / std::abs(projection[1][1]);

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  frame.mouse = glm::vec2(mouse.x, mouse.y);
  // The inverse of the mapping in `to_screen`, from pixels back to -1..1 with y up.
  const glm::vec2 ndc((frame.mouse.x - rect_min.x) / rect_size.x * 2.0f - 1.0f,
                      1.0f - (frame.mouse.y - rect_min.y) / rect_size.y * 2.0f);
  // Depth 0.5 lies beyond the near plane (at twice its distance in a
  // perspective) and stays well apart from it however deep the far plane.
  const float near_depth = foundation::nearest_depth(foundation::camera_depth_order(projection));
  // Two points under the mouse at different depths are taken back to world space and divided by w;
  // the line from the nearer to the farther one is the mouse ray.
  glm::vec4 near_point = frame.inverse_view_projection * glm::vec4(ndc, near_depth, 1.0f);
  glm::vec4 beyond = frame.inverse_view_projection * glm::vec4(ndc, 0.5f, 1.0f);
  near_point /= near_point.w;
  beyond /= beyond.w;
  frame.ray_origin = glm::vec3(near_point);
  frame.ray_direction = glm::normalize(glm::vec3(beyond - near_point));
  return frame;
}

// Clears the hover so that a frame in which `manipulate` is not called reports no handle.
void TransformGizmo::begin_frame() { hovered_axis_.reset(); }

void TransformGizmo::set_rect(float x, float y, float width, float height) {
  rect_min_ = glm::vec2(x, y);
  // At least one pixel each way, since `make_frame` divides by the size.
  rect_size_ = glm::vec2(std::max(width, 1.0f), std::max(height, 1.0f));
}

bool TransformGizmo::manipulate(const glm::mat4& view, const glm::mat4& projection, GizmoOperation operation,
                                glm::mat4& matrix) {
  // A drag ends when the button is up or the operation has changed; its start point belongs to the
  // old operation's line or plane and means nothing to another one.
  if (drag_ && (drag_->operation != operation || !ImGui::IsMouseDown(ImGuiMouseButton_Left))) drag_.reset();

  const auto current = make_frame(view, projection, matrix, rect_min_, rect_size_);
  if (!current) {
    drag_.reset();
    return false;
  }
  // During a drag the dragged handle stays the hovered one, even when the mouse strays far from
  // it.
  hovered_axis_ = drag_ ? std::optional<int>(drag_->axis) : pick_axis(*current, operation);

  // This guards only the start of a drag; one already running goes on when the mouse passes over a
  // window.
  const bool over_window = ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow) || ImGui::IsAnyItemActive();
  if (!drag_ && hovered_axis_ && !over_window && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    // Without a grab point, as when the ray runs along the axis, no drag starts.
    if (const auto point = grab_point(*current, operation, *hovered_axis_)) {
      drag_ = Drag{operation, *hovered_axis_, matrix, *point};
    }
  }

  bool changed = false;
  if (drag_) {
    // Lines and planes stay where the drag started, so the motion does not feed back.
    const auto start = make_frame(view, projection, drag_->start_matrix, rect_min_, rect_size_);
    const auto point = start ? grab_point(*start, operation, drag_->axis) : std::nullopt;
    if (point) {
      // Computed from the start matrix, so rounding does not build up and moving the mouse back
      // undoes the motion. Changes made to `matrix` elsewhere during the drag are overwritten
      // here.
      const glm::mat4 result = dragged_matrix(*start, *point);
      changed = result != matrix;
      matrix = result;
    }
  }

  // A new Frame from the edited matrix, so that the handles follow the object in the same frame.
  if (const auto shown = make_frame(view, projection, matrix, rect_min_, rect_size_)) draw(*shown, operation);
  return changed;
}

// The handle nearest the mouse wins if it is closer than kPickDistance. The comparison is strict,
// so on a tie the lower axis is kept.
std::optional<int> TransformGizmo::pick_axis(const Frame& frame, GizmoOperation operation) const {
  const auto center = frame.to_screen(frame.origin);
  if (!center) return std::nullopt;
  std::optional<int> best;
  float best_distance = kPickDistance;
  for (int k = 0; k < 3; ++k) {
    // Starting at the best distance so far means a handle that cannot be projected never wins.
    float distance = best_distance;
    if (operation == GizmoOperation::Rotate) {
      const std::vector<glm::vec2> ring = frame.ring(k);
      for (size_t i = 1; i < ring.size(); ++i) {
        distance = std::min(distance, distance_to_segment(frame.mouse, ring[i - 1], ring[i]));
      }
    } else if (const auto end = frame.to_screen(frame.origin + frame.size * frame.axes[k])) {
      distance = distance_to_segment(frame.mouse, *center, *end);
    }
    if (distance < best_distance) {
      best_distance = distance;
      best = k;
    }
  }
  return best;
}

// The start of a drag and each later frame both come through here, so their points lie on the same
// kind of line or plane and can be compared.
std::optional<glm::vec3> TransformGizmo::grab_point(const Frame& frame, GizmoOperation operation, int axis) const {
  if (operation == GizmoOperation::Rotate) return frame.on_axis_plane(frame.axes[axis]);
  return frame.on_axis_line(frame.axes[axis]);
}

// Applies the motion from the stored start point to `point`. It reads `drag_` unchecked, so a drag
// must be active, and `frame` must be the one built from the start matrix.
glm::mat4 TransformGizmo::dragged_matrix(const Frame& frame, const glm::vec3& point) const {
  const glm::vec3& axis = frame.axes[drag_->axis];
  glm::mat4 result = drag_->start_matrix;
  switch (drag_->operation) {
    case GizmoOperation::Translate:
      // The added w is 0, so the column's own w stays as it is.
      result[3] += glm::vec4(point - drag_->start_point, 0.0f);
      break;
    case GizmoOperation::Rotate: {
      const glm::vec3 from = drag_->start_point - frame.origin;
      const glm::vec3 to = point - frame.origin;
      // A point on the origin gives no direction to measure an angle from; the start matrix is
      // returned.
      if (glm::length2(from) < 1e-12f || glm::length2(to) < 1e-12f) break;
      // The signed angle about the axis: from (1, 0, 0) to (0, 1, 0) about z gives atan2(1, 0), a
      // turn of +90 degrees.
      const float angle = std::atan2(glm::dot(glm::cross(from, to), axis), glm::dot(from, to));
      // Read from right to left: move the origin to zero, turn, move back. Without the two
      // translations the object would swing about the world's origin.
      result = glm::translate(glm::mat4(1.0f), frame.origin) * glm::rotate(glm::mat4(1.0f), angle, axis) *
               glm::translate(glm::mat4(1.0f), -frame.origin) * drag_->start_matrix;
      break;
    }
    case GizmoOperation::Scale: {
      const float start_extent = glm::dot(drag_->start_point - frame.origin, axis);
      if (std::abs(start_extent) < 1e-6f) break;
      // A handle grabbed 2 units out and pulled to 3 gives 1.5. Dragging past the origin makes the
      // quotient negative, and the lower bound holds it at 0.001, so the object is not mirrored.
      const float ratio = std::max(glm::dot(point - frame.origin, axis) / start_extent, kMinScaleRatio);
      // Scaling a single column stretches the object along its own axis and leaves the translation
      // alone.
      result[drag_->axis] *= ratio;
      break;
    }
  }
  return result;
}

void TransformGizmo::draw(const Frame& frame, GizmoOperation operation) const {
  // ImGui renders the background list behind its windows, so the handles do not cover the
  // interface.
  ImDrawList* draw_list = ImGui::GetBackgroundDrawList();
  const auto center = frame.to_screen(frame.origin);
  if (!center) return;
  for (int k = 0; k < 3; ++k) {
    const ImU32 color = hovered_axis_ == k ? kActiveColor : kAxisColors[k];
    if (operation == GizmoOperation::Rotate) {
      const std::vector<glm::vec2> ring = frame.ring(k);
      for (size_t i = 1; i < ring.size(); ++i) draw_list->AddLine(im(ring[i - 1]), im(ring[i]), color, 2.5f);
      continue;
    }
    const auto end = frame.to_screen(frame.origin + frame.size * frame.axes[k]);
    if (!end) continue;
    draw_list->AddLine(im(*center), im(*end), color, 3.0f);
    if (operation == GizmoOperation::Translate) {
      // An axis pointing at the viewer has almost no length on screen; the zero vector avoids
      // normalising it, and the arrowhead shrinks to nothing.
      const glm::vec2 along = glm::length(*end - *center) > 1e-3f ? glm::normalize(*end - *center) : glm::vec2(0.0f);
      const glm::vec2 across(-along.y, along.x);
      draw_list->AddTriangleFilled(im(*end + along * 12.0f), im(*end + across * 5.0f), im(*end - across * 5.0f),
                                   color);
    } else {
      draw_list->AddRectFilled(im(*end - glm::vec2(5.0f)), im(*end + glm::vec2(5.0f)), color);
    }
  }
  draw_list->AddCircleFilled(im(*center), 4.0f, IM_COL32(255, 255, 255, 200));
}

}  // namespace velmora::application
