// The light and camera panels, shared by the scene graph and the lights and cameras windows.
#include <imgui.h>

#include <variant>

#include "application/gui/editor_conversions.hpp"
#include "application/gui/editor_widgets.hpp"
#include "application/gui/gui.hpp"
#include "application/gui/light_range_editor.hpp"

namespace velmora::application {

namespace {

template <typename... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
// clang 14 (the fuzz build) does not deduce aggregate template arguments by itself.
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

constexpr float kRadiansToFieldOfViewDegrees = 180.0f / 3.1415927f;

bool edit_spot_light(foundation::SpotLight& spot) {
  bool changed = edit_light_range("Radius", spot.range);
  ImGui::Text("Spotlight Angles (deg)");
  float inner = cone_angle_degrees(spot.inner_cone_cos);
  float outer = cone_angle_degrees(spot.outer_cone_cos);
  bool angles_changed = ImGui::SliderFloat("Inner Angle", &inner, 0.0f, 90.0f, "%.1f", kClamped);
  angles_changed |= ImGui::SliderFloat("Outer Angle", &outer, 0.0f, 90.0f, "%.1f", kClamped);
  // The cosines are written back only after an edit: acos and cos do not
  // round-trip exactly, so rewriting them on every draw would drift.
  if (angles_changed) {
    if (inner > outer) outer = inner;  // the outer cone follows an inner one dragged past it
    spot.inner_cone_cos = cone_cosine(inner);
    spot.outer_cone_cos = cone_cosine(outer);
    changed = true;
  }
  return changed;
}

// The sun shines along its world rotation, so the angles are the world's.
bool edit_directional_light(foundation::TransformComponent& transform) {
  SunAngles angles = world_sun_angles(transform);
  bool moved = ImGui::SliderFloat("Azimuth", &angles.azimuth_degrees, -89.0f, 89.0f, "%.3f", kClamped);
  moved |= ImGui::SliderFloat("Elevation", &angles.elevation_degrees, 1.0f, 179.0f, "%.3f", kClamped);
  // Rebuilding the rotation drops its roll, so only an edit may do it.
  if (moved) set_world_sun_angles(transform, angles);
  return moved;
}

}  // namespace

void Gui::draw_light_editor(foundation::LightComponent& light, foundation::TransformComponent& transform) {
  bool changed = ImGui::ColorPicker3("Color", &light.color.x, ImGuiColorEditFlags_Float);
  changed |= ImGui::SliderFloat("Intensity", &light.intensity, 0.0f, 150000.0f, "%.3f", kClampedLog);
  switch (light.type) {
    case foundation::LightType::Spot:
      if (auto* spot = std::get_if<foundation::SpotLight>(&light.properties)) changed |= edit_spot_light(*spot);
      break;
    case foundation::LightType::Point:
      if (auto* point = std::get_if<foundation::PointLight>(&light.properties)) {
        changed |= edit_light_range("Radius", point->range);
      }
      // The light system reads the position when the light is dirty; the transform keeps its flag.
      changed |= ImGui::DragFloat3("Position", &transform.position.x, 0.1f, 0.0f, 0.0f, "%.3f");
      break;
    case foundation::LightType::Directional:
      changed |= edit_directional_light(transform);
      break;
  }
  if (changed) light.is_dirty = true;
}

// No camera widget sets a flag: the camera system rebuilds the matrices from
// these fields at every update.
void Gui::draw_camera_editor(foundation::CameraComponent& camera) {
  std::visit(Overloaded{
                 [](foundation::OrthographicProjection& o) {
                   ImGui::Text("Orthographic Projection:");
                   // The plane moved stops short of its partner.
                   if (ImGui::SliderFloat("Left", &o.left, -100.0f, 100.0f, "%.2f", kClamped)) {
                     o.left = plane_below(o.left, o.right);
                   }
                   if (ImGui::SliderFloat("Right", &o.right, -100.0f, 100.0f, "%.2f", kClamped)) {
                     o.right = plane_above(o.right, o.left);
                   }
                   if (ImGui::SliderFloat("Bottom", &o.bottom, -100.0f, 100.0f, "%.2f", kClamped)) {
                     o.bottom = plane_below(o.bottom, o.top);
                   }
                   if (ImGui::SliderFloat("Top", &o.top, -100.0f, 100.0f, "%.2f", kClamped)) {
                     o.top = plane_above(o.top, o.bottom);
                   }
                 },
                 [](foundation::PerspectiveProjection& projection) {
                   ImGui::Text("Perspective Projection:");
                   float degrees = projection.fovy * kRadiansToFieldOfViewDegrees;
                   if (ImGui::SliderFloat("Field of View (Degrees)", &degrees, 30.0f, 120.0f, "%.1f", kClamped)) {
                     projection.fovy = degrees * kRadiansPerDegree;
                   }
                 },
             },
             camera.projection);
  std::visit(
      [](auto& projection) {
        if (ImGui::SliderFloat("Near Clip", &projection.near, 0.01f, 10.0f, "%.2f", kClamped)) {
          projection.near = plane_below(projection.near, projection.far);
        }
        if (ImGui::SliderFloat("Far Clip", &projection.far, 10.0f, 10000.0f, "%.2f", kClampedLog)) {
          projection.far = plane_above(projection.far, projection.near);
        }
      },
      camera.projection);
  ImGui::Separator();
  draw_camera_controller_editor(camera.controller);
}

namespace {

// Shows a radian field in degrees and stores an edit back in radians.
void slider_degrees(const char* label, float& radians, float min_degrees, float max_degrees) {
  float degrees = radians * kDegreesPerRadian;
  if (ImGui::SliderFloat(label, &degrees, min_degrees, max_degrees, "%.2f", kClamped)) {
    radians = degrees * kRadiansPerDegree;
  }
}

}  // namespace

void Gui::draw_camera_controller_editor(CameraController& controller) {
  std::visit(Overloaded{
                 [](foundation::FreeFlyCamera& camera) {
                   ImGui::Text("FreeFly Camera:");
                   ImGui::SliderFloat("Mouse Speed", &camera.mouse_speed, 0.1f, 10.0f, "%.2f", kClamped);
                   ImGui::SliderFloat("Acceleration", &camera.acceleration, 0.1f, 100.0f, "%.2f", kClamped);
                   ImGui::SliderFloat("Damping", &camera.damping, 0.1f, 1.0f, "%.2f", kClamped);
                   ImGui::SliderFloat("Max Speed", &camera.max_speed, 0.01f, 10.0f, "%.2f", kClamped);
                   ImGui::SliderFloat("Fast Coefficient", &camera.fast_coefficient, 0.1f, 10.0f, "%.2f", kClamped);
                   ImGui::SliderFloat("Slow Coefficient", &camera.slow_coefficient, 0.0001f, 1.0f, "%.4f", kClamped);
                 },
                 [](foundation::FirstPersonCamera& camera) {
                   ImGui::Text("FirstPerson Camera:");
                   ImGui::SliderFloat("Mouse Speed", &camera.mouse_speed, 0.1f, 10.0f, "%.2f", kClamped);
                   ImGui::Text("Up Vector: (%.2f, %.2f, %.2f)", camera.up.x, camera.up.y, camera.up.z);
                 },
                 [](foundation::OrbitCamera& camera) {
                   ImGui::Text("Orbit Camera:");
                   ImGui::SliderFloat("Distance", &camera.distance, camera.min_distance, camera.max_distance, "%.2f",
                                      kClamped);
                   slider_degrees("Yaw", camera.yaw, -180.0f, 180.0f);
                   slider_degrees("Pitch", camera.pitch, -90.0f, 90.0f);
                   ImGui::SliderFloat("Orbit Speed", &camera.orbit_speed, 0.1f, 10.0f, "%.2f", kClamped);
                   ImGui::SliderFloat("Zoom Speed", &camera.zoom_speed, 0.01f, 1.0f, "%.2f", kClamped);
                   ImGui::SliderFloat("Pan Speed", &camera.pan_speed, 0.1f, 100.0f, "%.2f", kClamped);
                   ImGui::Text("Target: (%.2f, %.2f, %.2f)", camera.target.x, camera.target.y, camera.target.z);
                 },
                 [](foundation::AnimationCamera& camera) {
                   ImGui::Text("Animation Camera:");
                   ImGui::Text("Current Position: (%.2f, %.2f, %.2f)", camera.position.x, camera.position.y,
                               camera.position.z);
                   ImGui::Text("Current Orientation (Quat): (%.2f, %.2f, %.2f, %.2f)", camera.orientation.x,
                               camera.orientation.y, camera.orientation.z, camera.orientation.w);
                 },
             },
             controller);
}

}  // namespace velmora::application
