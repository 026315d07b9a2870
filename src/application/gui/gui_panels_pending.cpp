// Placeholders for the scene-graph panels and the editor windows.
#include "application/gui/gui.hpp"

// Placeholders until the scene-graph panels and the editor windows land; each
// of those files replaces its share of these definitions.

namespace velmora::application {

void Gui::draw_scene_node(foundation::Entity /*entity*/) {}
void Gui::draw_selected_node_details() {}
void Gui::draw_transform_editor(foundation::NodeComponent& /*node*/, foundation::TransformComponent& /*transform*/) {}
void Gui::draw_material_editor(foundation::MeshComponent& /*mesh*/) {}
void Gui::draw_light_editor(foundation::LightComponent& /*light*/, foundation::TransformComponent& /*transform*/) {}
void Gui::draw_camera_editor(foundation::CameraComponent& /*camera*/) {}
void Gui::draw_camera_controller_editor(CameraController& /*controller*/) {}

void Gui::draw_lights_window() {}
void Gui::draw_cameras_window() {}
void Gui::draw_light_adaptation_window() {}
void Gui::draw_sky_window() {}
void Gui::draw_grid_window() {}
void Gui::draw_shading_window() {}
void Gui::draw_hdr_window() {}

}  // namespace velmora::application
