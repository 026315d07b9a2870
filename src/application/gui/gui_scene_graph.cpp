// The scene-graph tree and the panels of the selected node: transform and materials.
#include <imgui.h>

#include <glm/gtc/quaternion.hpp>

#include "application/gui/editor_conversions.hpp"
#include "application/gui/editor_widgets.hpp"
#include "application/gui/gui.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {

using foundation::Repository;

// Draws one row and then, if it is open, its children by recursion. An entity without a node
// component returns before anything is pushed, so ImGui's ID and group stacks stay balanced.
void Gui::draw_scene_node(foundation::Entity entity) {
  const auto found = Repository::find_component(repository_->node_components, entity);
  if (!found) return;
  foundation::NodeComponent& node = found->get();
  const bool leaf = node.children.empty();

  // Every row uses the same labels, "node" and "##visible", so the entity number is what gives
  // each row its own ImGui ID and its own open state.
  ImGui::PushID(static_cast<int>(entity));
  ImGui::BeginGroup();
  // The tree is pushed by hand after the group: a push inside it would lose
  // the indent when the group ends.
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_NoTreePushOnOpen;
  // The highlight is decided before the clicks below are read, so a newly selected row lights up
  // on the next frame.
  if (entity == selected_node_) flags |= ImGuiTreeNodeFlags_Selected;
  if (leaf) flags |= ImGuiTreeNodeFlags_Leaf;
  // Names come from files: drawn as text, never read as a format or an ID.
  const bool open = ImGui::TreeNodeEx("node", flags, "%s", node.name.c_str());
  // IsItemClicked refers to the last item drawn, so this must follow the tree node directly,
  // before the checkbox becomes the last item.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) selected_node_ = entity;
  // Pinned to the window's right edge at every depth: an offset given to
  // SameLine would move with the indent inside the group.
  const float checkbox_x = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - ImGui::GetFrameHeight() -
                           3.0f * ImGui::GetStyle().ItemSpacing.x;
  ImGui::SameLine();
  // Only x is replaced; y stays on the row that SameLine returned to. For a window at x 100 and
  // 300 wide, with a frame height of 20 and a spacing of 8, the checkbox starts at 100 + 300 - 20
  // - 24 = 356.
  ImGui::SetCursorScreenPos(ImVec2(checkbox_x, ImGui::GetCursorScreenPos().y));
  ImGui::Checkbox("##visible", &node.visible);
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so a click on the checkbox or the gap before
  // it selects the node too.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) selected_node_ = entity;

  // ImGui reports a leaf as open, hence the extra test. TreePush and TreePop are paired here
  // because the flags above turn off the automatic push.
  if (open && !leaf) {
    ImGui::TreePush("node");
    for (const foundation::Entity child : node.children) draw_scene_node(child);
    ImGui::TreePop();
  }
  // Popped after the children, so their IDs nest under this row's.
  ImGui::PopID();
}

// Shows one section per component the selected entity has. Each lookup is tested before its header
// is drawn, so a missing component leaves no empty header, and a selection without a node
// component draws nothing.
void Gui::draw_selected_node_details() {
  const auto node = Repository::find_component(repository_->node_components, selected_node_);
  if (!node) return;
  ImGui::TextUnformatted(node->get().name.c_str());

  const auto transform = Repository::find_component(repository_->transform_components, selected_node_);
  if (transform && ImGui::CollapsingHeader("Transform", ImGuiTreeNodeFlags_DefaultOpen)) {
    draw_transform_editor(node->get(), transform->get());
  }
  const auto mesh = Repository::find_component(repository_->mesh_components, selected_node_);
  if (mesh && ImGui::CollapsingHeader("Materials", ImGuiTreeNodeFlags_DefaultOpen)) {
    draw_material_editor(mesh->get());
  }
  const auto light = Repository::find_component(repository_->light_components, selected_node_);
  // The light editor takes the transform as well, so a light without one gets no section.
  if (light && transform && ImGui::CollapsingHeader("Light", ImGuiTreeNodeFlags_DefaultOpen)) {
    draw_light_editor(light->get(), transform->get());
  }
  const auto camera = Repository::find_component(repository_->camera_components, selected_node_);
  if (camera && ImGui::CollapsingHeader("Camera", ImGuiTreeNodeFlags_DefaultOpen)) {
    draw_camera_editor(camera->get());
  }
}

// Local values are edited in place, while world values are edited as copies and handed to the
// set_world functions, whose result says whether the transform was changed.
void Gui::draw_transform_editor(foundation::NodeComponent& node, foundation::TransformComponent& transform) {
  // A drag with the range 0..0 is unbounded.
  bool changed = false;
  ImGui::Text("Local Transform:");
  changed |= ImGui::DragFloat3("Local Position", &transform.position.x, 0.1f, 0.0f, 0.0f, "%.3f");
  // The angles are derived from the quaternion anew each frame and shown in degrees: a quarter
  // turn about x appears as 90, 0, 0.
  glm::vec3 local_euler = glm::eulerAngles(transform.rotation) * kDegreesPerRadian;
  bool rotated = ImGui::DragFloat("Local X Rotation", &local_euler.x, 1.0f, 0.0f, 0.0f, "%.3f");
  // The compound assignment always evaluates its right side, so all three widgets are drawn; a
  // short-circuiting || would hide the later ones while an earlier one is being dragged.
  rotated |= ImGui::DragFloat("Local Y Rotation", &local_euler.y, 1.0f, 0.0f, 0.0f, "%.3f");
  rotated |= ImGui::DragFloat("Local Z Rotation", &local_euler.z, 1.0f, 0.0f, 0.0f, "%.3f");
  if (rotated) {
    // Written back only after a drag, so that merely showing the panel does not push the rotation
    // through degrees and back every frame.
    transform.rotation = glm::quat(local_euler * kRadiansPerDegree);
    changed = true;
  }
  changed |= ImGui::DragFloat("Local Scale", &transform.scale, 0.005f, 0.0f, 0.0f, "%.3f");

  ImGui::Separator();
  ImGui::Text("World Transform:");
  // World edits under a parent of scale 0 have no local answer and write nothing.
  glm::vec3 position = world_position(transform);
  if (ImGui::DragFloat3("World Position", &position.x, 0.1f, 0.0f, 0.0f, "%.3f")) {
    changed |= set_world_position(transform, position);
  }
  glm::vec3 world_euler = glm::eulerAngles(world_rotation(transform)) * kDegreesPerRadian;
  bool world_rotated = ImGui::DragFloat("World X Rotation", &world_euler.x, 1.0f, 0.0f, 0.0f, "%.3f");
  world_rotated |= ImGui::DragFloat("World Y Rotation", &world_euler.y, 1.0f, 0.0f, 0.0f, "%.3f");
  world_rotated |= ImGui::DragFloat("World Z Rotation", &world_euler.z, 1.0f, 0.0f, 0.0f, "%.3f");
  if (world_rotated) changed |= set_world_rotation(transform, glm::quat(world_euler * kRadiansPerDegree));
  // Scale is a single uniform number, so one drag is enough, and it too works on a copy.
  float scale = world_scale(transform);
  if (ImGui::DragFloat("World Scale", &scale, 0.005f, 0.0f, 0.0f, "%.3f")) changed |= set_world_scale(transform, scale);
  // One flag covers both sections, and it is set only if a write took place: a refused world edit
  // leaves the transform unmarked.
  if (changed) transform.is_dirty = true;

  // The bounds are the transform system's to recompute: no flag.
  ImGui::DragFloat3("AABB max", &node.bounds.max.x, 1.0f, 0.0f, 0.0f, "%.3f");
  ImGui::DragFloat3("AABB min", &node.bounds.min.x, 1.0f, 0.0f, 0.0f, "%.3f");
}

namespace {

// Toggles a single bit and leaves the others alone: slot 3 gives 1 << 3 = 8. The callers use slots
// 0 to 4, and whatever reads the flags must agree on that numbering.
bool texture_checkbox(const char* label, uint32_t& flags, uint32_t slot) {
  return ImGui::CheckboxFlags(label, &flags, 1u << slot);
}

// The widgets of one material; true when any of them changed it.
bool edit_material(foundation::Material& material) {
  // References, so the widgets write straight into the stored material and the return value only
  // reports that they did.
  foundation::MaterialConfig& config = material.config;
  foundation::MaterialConstants& constants = config.constants;
  bool changed = false;
  if (ImGui::CollapsingHeader("Albedo", ImGuiTreeNodeFlags_DefaultOpen)) {
    changed |= ImGui::ColorPicker4("Albedo Color", constants.albedo_factor, 0);
    changed |= texture_checkbox("Use Albedo Texture", constants.flags, 0);
  }
  if (ImGui::CollapsingHeader("Metallic-Roughness", ImGuiTreeNodeFlags_DefaultOpen)) {
    changed |= ImGui::SliderFloat("Metalness", &constants.metallic, 0.0f, 1.0f, "%.2f", kClamped);
    changed |= ImGui::SliderFloat("Roughness", &constants.roughness, 0.0f, 1.0f, "%.2f", kClamped);
    changed |= texture_checkbox("Use Metal-Roughness Texture", constants.flags, 1);
  }
  if (ImGui::CollapsingHeader("Normal", ImGuiTreeNodeFlags_DefaultOpen)) {
    changed |= texture_checkbox("Use Normal Texture", constants.flags, 2);
  }
  if (ImGui::CollapsingHeader("Emissive", ImGuiTreeNodeFlags_DefaultOpen)) {
    changed |= ImGui::ColorPicker3("Emissive Color", constants.emissive_factor);
    changed |= ImGui::SliderFloat("Emissive Strength", &constants.emissive_strength, 0.0f, 10.0f, "%.2f", kClamped);
    changed |= texture_checkbox("Use Emissive Texture", constants.flags, 3);
  }
  if (ImGui::CollapsingHeader("Occlusion", ImGuiTreeNodeFlags_DefaultOpen)) {
    changed |= ImGui::DragFloat("Occlusion Strength", &constants.occlusion_strength, 0.01f, 0.0f, 1.0f, "%.2f",
                                kClamped);
    changed |= texture_checkbox("Use Occlusion Texture", constants.flags, 4);
  }
  // These two switches belong to the config itself, not to the constants that hold the factors and
  // the flags.
  changed |= ImGui::Checkbox("Double Sided", &config.double_sided);
  changed |= ImGui::Checkbox("Transparent", &config.transparent);
  changed |= ImGui::DragFloat("Alpha Cutoff", &constants.alpha_cutoff, 0.01f, 0.0f, 1.0f, "%.2f", kClamped);
  return changed;
}

}  // namespace

void Gui::draw_material_editor(foundation::MeshComponent& mesh) {
  // An index equal to the size is already out of range, so an invalid mesh draws no material list.
  if (mesh.mesh >= repository_->meshes.size()) return;
  const std::vector<foundation::MeshSurface>& surfaces = repository_->meshes[mesh.mesh].surfaces;
  // A material shared by several surfaces is listed once per surface; the
  // surface index keeps their widgets apart.
  for (size_t index = 0; index < surfaces.size(); ++index) {
    // A skipped surface still uses up its index, so the widget IDs of the surfaces after it do not
    // depend on whether its material is valid.
    if (surfaces[index].material >= repository_->materials.size()) continue;
    foundation::Material& material = repository_->materials[surfaces[index].material];
    ImGui::PushID(static_cast<int>(index));
    if (ImGui::TreeNode("material", "%s", material.name.c_str())) {
      // The mark goes on the shared material, not on the surface, so an edit made under one
      // surface applies to every surface that uses it.
      if (edit_material(material)) material.is_dirty = true;
      ImGui::TreePop();
    }
    ImGui::PopID();
  }
}

}  // namespace velmora::application
