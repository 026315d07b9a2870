// TransformGizmo: translate, rotate and scale handles on a node.
#pragma once

#include <imgui.h>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <optional>

namespace velmora::application {

enum class GizmoOperation { Translate, Rotate, Scale };

// A matrix from a translation, Euler angles in degrees (x, y, z, as glm's
// eulerAngles gives them) and per-axis scale: T * R * S.
glm::mat4 recompose_matrix(glm::vec3 translation, glm::vec3 rotation_degrees, glm::vec3 scale);

struct MatrixComponents {
  glm::vec3 translation{0.0f};
  glm::vec3 rotation_degrees{0.0f};
  glm::vec3 scale{1.0f};
};

// The inverse of recompose_matrix for matrices without shear.
MatrixComponents decompose_matrix(const glm::mat4& matrix);

// The rotation of a matrix without shear, straight from its normalised
// columns (no detour through Euler angles, which lose turns near their poles).
glm::quat matrix_rotation(const glm::mat4& matrix);

// On-screen handles drawn with ImGui draw lists over the whole scene: arrows
// that translate along, rings that rotate about and handles that scale along
// the object's own axes. Driven by ImGui's mouse state: a press on a handle
// starts a drag, which lasts while the left button is held. Handles lie behind
// ImGui windows: a press over a window never starts a drag.
class TransformGizmo {
 public:
  // Call once per ImGui frame before `manipulate`.
  void begin_frame();
  // The screen rectangle the view and projection map onto, in pixels.
  void set_rect(float x, float y, float width, float height);

  // `view` and `projection` map world space to clip space with y up (no
  // Vulkan flip). Edits `matrix` (object to world) while one of its handles is
  // dragged; true in each frame in which the drag changed it.
  bool manipulate(const glm::mat4& view, const glm::mat4& projection, GizmoOperation operation, glm::mat4& matrix);

  bool is_using() const { return drag_.has_value(); }
  // The handle being dragged: 0 x, 1 y, 2 z.
  std::optional<int> dragged_axis() const { return drag_ ? std::optional<int>(drag_->axis) : std::nullopt; }
  // The handle under the mouse after the last `manipulate`: 0 x, 1 y, 2 z.
  std::optional<int> hovered_axis() const { return hovered_axis_; }

 private:
  struct Drag {
    GizmoOperation operation;
    int axis;
    glm::mat4 start_matrix;
    glm::vec3 start_point;  // where the mouse ray met the handle's line or plane
  };

  struct Frame;  // the per-call projection helpers
  // Empty when the object's origin lies behind the eye.
  static std::optional<Frame> make_frame(const glm::mat4& view, const glm::mat4& projection, const glm::mat4& matrix,
                                         glm::vec2 rect_min, glm::vec2 rect_size);
  std::optional<int> pick_axis(const Frame& frame, GizmoOperation operation) const;
  std::optional<glm::vec3> grab_point(const Frame& frame, GizmoOperation operation, int axis) const;
  glm::mat4 dragged_matrix(const Frame& frame, const glm::vec3& point) const;
  void draw(const Frame& frame, GizmoOperation operation) const;

  glm::vec2 rect_min_{0.0f};
  glm::vec2 rect_size_{1.0f};
  std::optional<Drag> drag_;
  std::optional<int> hovered_axis_;
};

}  // namespace velmora::application
