// The transform gizmo over the selected node and the view cube.
#include <imgui.h>

#include <algorithm>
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

  glm::mat4 matrix = recompose_matrix(world_position(transform), glm::degrees(glm::eulerAngles(transform.rotation)),
                                      glm::vec3(transform.scale));

  if (!gizmo_->manipulate(view, projection, operation_for(guizmo_mode_), matrix)) return;
  const MatrixComponents components = decompose_matrix(matrix);
  switch (guizmo_mode_) {
    case 0:
      // A parent of scale 0 has no inverse: the node stays where it is.
      if (!set_world_position(transform, components.translation)) return;
      break;
    case 1:
      transform.rotation = glm::quat(glm::radians(components.rotation_degrees));
      break;
    case 2:
      transform.scale = std::max({components.scale.x, components.scale.y, components.scale.z});
      break;
    default:
      break;
  }
  transform.is_dirty = true;
}

}  // namespace velmora::application
