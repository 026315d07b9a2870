// The transform gizmo over the selected node and the view cube.
#include <imgui.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "application/gui/editor_conversions.hpp"
#include "application/gui/gui.hpp"
#include "application/gui/transform_gizmo.hpp"
#include "application/gui/view_cube.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {

namespace {

constexpr float kViewCubeSize = 128.0f;
constexpr float kViewCubeMargin = 10.0f;

GizmoOperation operation_for(int32_t mode) {
  switch (mode) {
    case 1:
      return GizmoOperation::Rotate;
    case 2:
      return GizmoOperation::Scale;
    default:
      return GizmoOperation::Translate;
  }
}

}  // namespace

void Gui::draw_gizmo() {
  gizmo_->begin_frame();

  const foundation::CameraComponent& camera =
      foundation::Repository::get_component(repository_->camera_components, gui_capabilities_.get_active_camera());
  const glm::mat4 view = camera.view_matrix;
  glm::mat4 projection = camera.projection_matrix;
  projection[1][1] *= -1.0f;  // undo the camera system's flip for Vulkan's y axis

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  gizmo_->set_rect(0.0f, 0.0f, display.x, display.y);

  // The cube turns a copy only: the camera rebuilds its view from its controller.
  glm::mat4 cube_view = view;
  view_manipulate(cube_view, 10.0f, ImVec2(kViewCubeMargin, display.y - kViewCubeSize - kViewCubeMargin),
                  ImVec2(kViewCubeSize, kViewCubeSize), IM_COL32(16, 16, 16, 180));

  const auto found = foundation::Repository::find_component(repository_->transform_components, selected_node_);
  if (!found) return;
  foundation::TransformComponent& transform = found->get();

  // The handles work in the world: the node's world transform, with its
  // world axes, and the result stored as the local transform that gives it.
  glm::mat4 matrix = transform_matrix(world_position(transform), world_rotation(transform), world_scale(transform));

  if (!gizmo_->manipulate(view, projection, operation_for(guizmo_mode_), matrix)) return;
  const MatrixComponents components = decompose_matrix(matrix);
  // A parent of scale 0 has no inverse: the node stays as it is.
  switch (guizmo_mode_) {
    case 0:
      if (!set_world_position(transform, components.translation)) return;
      break;
    case 1:
      if (!set_world_rotation(transform, matrix_rotation(matrix))) return;
      break;
    case 2: {
      // The uniform scale follows the one axis the drag stretched, inwards too.
      const auto axis = gizmo_->dragged_axis();
      if (!axis || !set_world_scale(transform, components.scale[*axis])) return;
      break;
    }
    default:
      break;
  }
  transform.is_dirty = true;
}

}  // namespace velmora::application
