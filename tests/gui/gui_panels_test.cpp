/*
 * Draws the editor's panels and windows over a scene with varied lights, cameras and materials,
 * then checks the text shown, the values stored after typing and that drawing alone changes
 * nothing. PanelTest builds the scene in its constructor. A test either hands one draw function to
 * show_panel, then reads it with panel_text or types into the window named Panel, or it sets flags
 * on gui_ and runs frames to get the editor's own windows. Edits land in the components of
 * repository_, where the tests read them back. For the idle tests, snapshot flattens that state
 * into bytes to compare before and after.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "application/gui/editor_conversions.hpp"
#include "gui/gui_test_fixture.hpp"

namespace velmora::testing {
namespace {

using namespace foundation;

// Takes the bytes as they lie in memory, padding included. That suits comparing the same untouched
// objects at two moments, but two separate objects with equal fields could still differ.
template <typename T>
void append_bytes(std::vector<uint8_t>& out, const T& value) {
  // Refuses types that own memory, such as strings and vectors: their bytes would hold pointers,
  // and a change of the contents could go unseen.
  static_assert(std::is_trivially_copyable_v<T>);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// The closing 0 keeps neighbouring texts apart; without it "ab" followed by "c" would give the
// same bytes as "a" followed by "bc".
void append_text(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

// A scene with every kind of panel content: a scaled parent with a child that
// has a mesh of two surfaces sharing one material, the three light types (the
// sun's rotation rolled, as a rotation between two directions makes it), and
// cameras with both projections and all four controllers.
class PanelTest : public GuiFrameTest {
 protected:
  PanelTest() {
    parent_ = make_node("parent", glm::vec3(1, 2, 3));
    transform(parent_).scale = 2.0f;
    // Holds printf directives and ImGui's ## marker, for the test that names are drawn as plain
    // text.
    child_ = make_node("%s%n %d ##not an id", glm::vec3(0.5f, 0, 0), parent_);
    TransformComponent& child = transform(child_);
    // The cached parent values are filled in by hand. Position and scale agree with parent_, but
    // the turn of 30 degrees exists only in this cache.
    child.parent_position = glm::vec3(1, 2, 3);
    child.parent_rotation = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1));
    child.parent_scale = 2.0f;
    const Entity ortho = make_node("ortho camera", glm::vec3(0.0f));
    const Entity first_person = make_node("first person camera", glm::vec3(0.0f));
    const Entity orbit = make_node("orbit camera", glm::vec3(0.0f));
    const Entity animated = make_node("animated camera", glm::vec3(0.0f));

    Material material;
    material.name = "%s%s%s material";
    material.config.constants.metallic = 0.3f;
    material.config.constants.roughness = 0.7f;
    material.config.constants.flags = 0b10101;
    // A default material takes index 0, so that the named one gets index 1, which the surfaces and
    // the tests' materials[1] refer to.
    repository_.materials.push_back(Material{});
    repository_.materials.push_back(material);
    MeshSurface surface;
    surface.material = 1;
    ::testing::internal::CaptureStdout();  // the factory's messages
    factory_.create_mesh({surface, surface}, "mesh");
    repository_.mesh_components.emplace(child_, MeshComponent{false, 0});

    // The order of creation matters: sun, point, point, spot.
    // SelectLightPicksTheLightTheEditorShows expects the second point light at index 2 of the
    // light list.
    sun_ = factory_.create_directional_light(glm::vec3(1.0f, 0.9f, 0.8f), 3.0f, glm::vec3(-0.3f, -1.0f, -0.2f));
    point_ = factory_.create_point_light(glm::vec3(1.0f), 5.0f, glm::vec3(1, 2, 3), 7.0f);
    factory_.create_point_light(glm::vec3(0.5f), 2.0f, glm::vec3(-1, 0, 0), 3.0f);
    spot_ = factory_.create_spot_light(glm::vec3(1.0f), 50.0f, glm::vec3(0, -1, 0), glm::vec3(0, 5, 0), 20.0f,
                                       glm::radians(20.0f), glm::radians(35.0f));

    // The fixture's own camera comes first in the list; ortho, first person, orbit and animated
    // follow. EveryProjectionAndControllerDraws matches its cases to them by that order.
    Repository::get_component(repository_.camera_components, camera_).controller = FreeFlyCamera{};
    // No controller is assigned to this camera or to the animated one, and the tests expect both
    // to draw as animation cameras.
    factory_.add_camera_component(glm::vec3(0.0f), glm::identity<glm::quat>(), ortho, OrthographicProjection{});
    factory_.add_camera_component(glm::vec3(0.0f), glm::identity<glm::quat>(), first_person, PerspectiveProjection{});
    Repository::get_component(repository_.camera_components, first_person).controller = FirstPersonCamera{};
    factory_.add_camera_component(glm::vec3(0.0f), glm::identity<glm::quat>(), orbit, OrthographicProjection{});
    OrbitCamera orbit_controller;
    // In radians; the panel shows it in degrees, 0.5 * 180 / pi = 28.65, which is the text the
    // orbit case looks for.
    orbit_controller.pitch = 0.5f;
    orbit_controller.target = glm::vec3(1.5f, -2.0f, 0.25f);
    Repository::get_component(repository_.camera_components, orbit).controller = orbit_controller;
    factory_.add_camera_component(glm::vec3(4, 5, 6), glm::angleAxis(0.3f, glm::vec3(0, 1, 0)), animated,
                                  PerspectiveProjection{});
    ::testing::internal::GetCapturedStdout();
  }

  LightComponent& light(Entity entity) { return Repository::get_component(repository_.light_components, entity); }
  CameraComponent& camera(Entity entity) { return Repository::get_component(repository_.camera_components, entity); }

  // Every byte the editor could write: components, materials, the culling
  // freeze and every RenderConfig block.
  std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> out;
    append_bytes(out, config_);
    append_bytes(out, repository_.per_frame_data_buffers->freeze_frustum_cull);
    // Nodes own a name and a list of children, so they are added field by field; the children go
    // in by value, not as the vector's own bytes.
    for (const auto& [entity, node] : repository_.node_components) {
      append_text(out, node.name);
      // With the dirty flags included, a panel that marks something as changed without altering
      // its value is noticed too.
      append_bytes(out, node.is_dirty);
      append_bytes(out, node.parent);
      for (const Entity child : node.children) append_bytes(out, child);
      append_bytes(out, node.bounds);
      append_bytes(out, node.visible);
    }
    for (const auto& [entity, t] : repository_.transform_components) append_bytes(out, t);
    for (const auto& [entity, m] : repository_.mesh_components) append_bytes(out, m);
    for (const auto& [entity, l] : repository_.light_components) append_bytes(out, l);
    for (const auto& [entity, c] : repository_.camera_components) append_bytes(out, c);
    // Materials own their name, so they are split into fields as the nodes are.
    for (const Material& m : repository_.materials) {
      append_text(out, m.name);
      append_bytes(out, m.config.constants);
      append_bytes(out, m.config.double_sided);
      append_bytes(out, m.config.transparent);
      append_bytes(out, m.is_dirty);
    }
    return out;
  }

  // Turns on windows that start hidden. The scene graph, the guizmo and the help window are shown
  // from the start.
  void show_everything() {
    gui_.show_light_editor_ = gui_.show_camera_editor_ = true;
    gui_.show_light_adaptation_ = gui_.show_sky_ = gui_.show_grid_ = true;
    gui_.show_shading_ = gui_.show_hdr_ = true;
  }

  Entity parent_ = no_entity;
  Entity child_ = no_entity;
  Entity sun_ = no_entity;
  Entity point_ = no_entity;
  Entity spot_ = no_entity;
};

TEST_F(PanelTest, IdleFramesOfEveryPanelAndWindowChangeNoByte) {
  show_everything();
  // One frame runs before the first snapshot, so that whatever the first frame settles does not
  // count as a change.
  harness_.run_frame();
  const std::vector<uint8_t> before = snapshot();
  for (const auto& [entity, node] : repository_.node_components) {
    gui_.selected_node_ = entity;
    // Several frames for each selection, so that a write made a frame after the panel appears is
    // caught as well.
    harness_.run_frames(3);
  }
  for (int type = 0; type < 3; ++type) {
    // The scene has one sun, two point lights and one spot light, so index 1 also tries a
    // selection beyond the list for two of the types. The selection itself is not part of the
    // snapshot.
    for (int index = 0; index < 2; ++index) {
      gui_.editor_windows_.selected_light_type = type;
      gui_.editor_windows_.selected_light_index = index;
      harness_.run_frames(3);
    }
  }
  // Five cameras: the fixture's own and the four added by the constructor.
  for (int index = 0; index < 5; ++index) {
    gui_.editor_windows_.selected_camera_index = index;
    harness_.run_frames(3);
  }
  EXPECT_TRUE(snapshot() == before);
}

TEST_F(PanelTest, TheMaterialsOfEverySurfaceOpenAndDrawWithoutChangingAByte) {
  const std::vector<uint8_t> before = snapshot();
  MeshComponent& mesh = Repository::get_component(repository_.mesh_components, child_);
  show_panel([&] {
    for (int surface = 0; surface < 2; ++surface) {
      ImGui::PushID(surface);
      // ImGui keeps a tree node's open state in the window's storage under the node's ID, which
      // depends on the ID stack. Hence the PushID around it: the key must equal the one the panel
      // forms for this surface, or the node stays closed and its widgets are not drawn.
      ImGui::GetStateStorage()->SetInt(ImGui::GetID("material"), 1);  // the tree nodes open
      ImGui::PopID();
    }
    gui_.draw_material_editor(mesh);
  });
  const std::string text = panel_text(3);
  // Listed once per surface, the name drawn as it stands.
  const size_t first = text.find("%s%s%s material");
  ASSERT_NE(first, std::string::npos) << text;
  // Searching on from first + 1 demands a second occurrence, one for each surface.
  EXPECT_NE(text.find("%s%s%s material", first + 1), std::string::npos);
  for (const char* label : {"Albedo Color", "Use Albedo Texture", "Metalness", "Roughness",
                            "Use Metal-Roughness Texture", "Use Normal Texture", "Emissive Color", "Emissive Strength",
                            "Use Emissive Texture", "Occlusion Strength", "Use Occlusion Texture", "Double Sided",
                            "Transparent", "Alpha Cutoff"}) {
    EXPECT_NE(text.find(label), std::string::npos) << label;
  }
  EXPECT_TRUE(snapshot() == before);
  EXPECT_FALSE(repository_.materials[1].is_dirty);
}

// glTF's occlusion strength lies in [0, 1]: typed past the end, it stops at 1.
TEST_F(PanelTest, OcclusionStrengthStopsAtGltfsFullStrength) {
  MeshComponent& mesh = Repository::get_component(repository_.mesh_components, child_);
  show_panel([&] {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGui::PushID(0);
    storage->SetInt(ImGui::GetID("material"), 1);  // the first surface's tree node open
    ImGui::PushID("material");
    // The colour pickers folded away, so that the occlusion widgets are on screen.
    storage->SetInt(ImGui::GetID("Albedo"), 0);
    storage->SetInt(ImGui::GetID("Emissive"), 0);
    ImGui::PopID();
    ImGui::PopID();
    gui_.draw_material_editor(mesh);
  });
  // Builds the widget's ID the way ImGui does, each hash seeding the next. Read from the inside
  // out: the window's ID, the integer pushed for surface 0, the tree node "material", then the
  // label. The surface is hashed from its bytes because it was pushed as an int, not as a string.
  const auto at = harness_.find_id("Panel", [](ImGuiID window_id) {
    const int surface = 0;
    return ImHashStr("Occlusion Strength", 0, ImHashStr("material", 0, ImHashData(&surface, sizeof(surface), window_id)));
  });
  ASSERT_TRUE(at);
  // A value inside the range comes first and must be stored as typed. That proves the right widget
  // is reached before 2 tries the limit.
  harness_.type_at(*at, "0.5");
  EXPECT_EQ(repository_.materials[1].config.constants.occlusion_strength, 0.5f);
  EXPECT_TRUE(repository_.materials[1].is_dirty);
  harness_.type_at(*at, "2");
  EXPECT_EQ(repository_.materials[1].config.constants.occlusion_strength, 1.0f);
}

TEST_F(PanelTest, NodeNamesFromFilesAreDrawnAsText) {
  gui_.selected_node_ = child_;
  show_panel([this] { gui_.draw_selected_node_details(); });
  const std::string details = panel_text(2);
  // The name must appear whole: used as a format string it would lose its directives, and used as
  // a label it would end before ##.
  EXPECT_NE(details.find("%s%n %d ##not an id"), std::string::npos) << details;
  for (const char* label : {"Transform", "Local Position", "Local X Rotation", "Local Scale", "World Position",
                            "World Z Rotation", "World Scale", "AABB max", "AABB min", "Materials"}) {
    EXPECT_NE(details.find(label), std::string::npos) << label;
  }
}

// What one panel must show and what it must not. The second list catches widgets that belong to
// another kind of light or camera.
struct PanelTextCase {
  const char* name;
  std::vector<const char*> shown;
  std::vector<const char*> not_shown;
};

void expect_text(const std::string& text, const PanelTextCase& c) {
  for (const char* s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << c.name << ": " << s << "\n" << text;
  for (const char* s : c.not_shown) EXPECT_EQ(text.find(s), std::string::npos) << c.name << ": " << s;
}

TEST_F(PanelTest, EveryLightTypeDrawsItsWidgets) {
  // The numbers come from the constructor: the sun's intensity 3, the point light's range 7, the
  // spot light's range 20. The cone angles were given in radians and are stored as cosines, yet
  // must read 20.0 and 35.0 degrees.
  const std::pair<Entity, PanelTextCase> cases[] = {
      {sun_, {"directional", {"Color", "Intensity", "3.000", "Azimuth", "Elevation"}, {"Radius", "Position"}}},
      {point_, {"point", {"Intensity", "Radius", "7.000", "Position"}, {"Azimuth", "Inner Angle"}}},
      {spot_, {"spot", {"Radius", "20.000", "Spotlight Angles (deg)", "Inner Angle", "20.0", "Outer Angle", "35.0"},
               {"Position", "Azimuth"}}},
  };
  for (const auto& [entity, c] : cases) {
    // The entity = entity capture makes a plain variable out of the structured binding, which
    // C++17 does not let a lambda capture directly.
    show_panel([this, entity = entity] { gui_.draw_light_editor(light(entity), transform(entity)); });
    expect_text(panel_text(2), c);
  }
}

TEST_F(PanelTest, EveryProjectionAndControllerDraws) {
  const std::vector<Entity> cameras = [this] {
    std::vector<Entity> list;
    for (const auto& [entity, c] : Repository::list_components(repository_.camera_components)) list.push_back(entity);
    return list;
  }();
  // The loop below pairs cameras[i] with cases[i], so a different count would shift the cases or
  // run past their end.
  ASSERT_EQ(cameras.size(), 5u);
  const PanelTextCase cases[] = {
      {"perspective free fly",
       {"Perspective Projection:", "Field of View (Degrees)", "70.0", "Near Clip", "Far Clip", "FreeFly Camera:",
        "Mouse Speed", "Acceleration", "Damping", "Max Speed", "Fast Coefficient", "Slow Coefficient", "0.1000"},
       {"Orthographic"}},
      {"orthographic animation",
       {"Orthographic Projection:", "Left", "Right", "Bottom", "Top", "Near Clip", "Animation Camera:",
        "Current Position: (0.00, 0.00, 0.00)", "Current Orientation (Quat): (0.00, 0.00, 0.00, 1.00)"},
       {"Field of View"}},
      {"first person", {"Perspective Projection:", "FirstPerson Camera:", "Up Vector: (0.00, 1.00, 0.00)"}, {}},
      {"orbit",
       {"Orbit Camera:", "Distance", "Yaw", "Pitch", "28.65", "Orbit Speed", "Zoom Speed", "Pan Speed",
        "Target: (1.50, -2.00, 0.25)"},
       {}},
      {"animation", {"Animation Camera:", "Current Position: (4.00, 5.00, 6.00)"}, {}},
  };
  for (size_t i = 0; i < cameras.size(); ++i) {
    show_panel([this, entity = cameras[i]] { gui_.draw_camera_editor(camera(entity)); });
    expect_text(panel_text(2), cases[i]);
  }
}

TEST_F(PanelTest, SpotInnerAngleTypedPastTheOuterDragsTheOuterAlongAndClamps) {
  // Cleared first, so that finding the flag set further down can be put down to the edit.
  light(spot_).is_dirty = false;
  show_panel([this] { gui_.draw_light_editor(light(spot_), transform(spot_)); });
  ASSERT_TRUE(harness_.type_into("Panel", {"Inner Angle"}, "50"));
  const SpotLight& spot = std::get<SpotLight>(light(spot_).properties);
  // 50 typed for the inner angle passes the outer one's 35. The outer must rise to 50 with it,
  // instead of the inner being held back at 35.
  EXPECT_NEAR(application::cone_angle_degrees(spot.inner_cone_cos), 50.0f, 1e-3f);
  EXPECT_NEAR(application::cone_angle_degrees(spot.outer_cone_cos), 50.0f, 1e-3f);
  EXPECT_TRUE(light(spot_).is_dirty);

  // The entries from here on each overshoot a limit and must be stored at that limit: 400 becomes
  // 90, -5 becomes 0 and 1000 becomes 100.
  ASSERT_TRUE(harness_.type_into("Panel", {"Outer Angle"}, "400"));  // typed past the slider's end
  EXPECT_NEAR(application::cone_angle_degrees(spot.outer_cone_cos), 90.0f, 1e-3f);
  ASSERT_TRUE(harness_.type_into("Panel", {"Intensity"}, "-5"));
  EXPECT_EQ(light(spot_).intensity, 0.0f);
  ASSERT_TRUE(harness_.type_into("Panel", {"Radius"}, "1000"));
  EXPECT_EQ(spot.range, 100.0f);
}

// The sun's rotation carries a roll that azimuth and elevation cannot express. Rebuilding it from
// the two angles in every frame would lose that roll, so the exact comparison after idle frames
// fails unless the panel writes on edits alone.
TEST_F(PanelTest, TheSunTurnsOnlyWhenItsAnglesAreEdited) {
  const glm::quat rolled = transform(sun_).rotation;
  const application::SunAngles shown = application::sun_angles(rolled);
  show_panel([this] { gui_.draw_light_editor(light(sun_), transform(sun_)); });
  harness_.run_frames(3);
  EXPECT_EQ(transform(sun_).rotation, rolled);

  light(sun_).is_dirty = false;
  ASSERT_TRUE(harness_.type_into("Panel", {"Azimuth"}, "30"));
  const application::SunAngles edited = application::sun_angles(transform(sun_).rotation);
  EXPECT_NEAR(edited.azimuth_degrees, 30.0f, 1e-3f);
  // An edit may drop the roll, but the angle that was not typed has to stay as it was shown.
  EXPECT_NEAR(edited.elevation_degrees, shown.elevation_degrees, 1e-3f);
  EXPECT_TRUE(light(sun_).is_dirty);
}

TEST_F(PanelTest, WorldScaleTypedUnderAScaledParentStoresTheLocalScale) {
  TransformComponent& child = transform(child_);
  NodeComponent& node = Repository::get_component(repository_.node_components, child_);
  show_panel([&] { gui_.draw_transform_editor(node, child); });
  // World scale is parent scale times local scale, so 4 typed under a parent scale of 2 has to
  // store 4 / 2 = 2.
  ASSERT_TRUE(harness_.type_into("Panel", {"World Scale"}, "4"));
  EXPECT_FLOAT_EQ(child.scale, 2.0f);
  EXPECT_TRUE(child.is_dirty);

  child.parent_scale = 0.0f;  // no inverse: world edits write nothing
  child.is_dirty = false;
  ASSERT_TRUE(harness_.type_into("Panel", {"World Scale"}, "3"));
  // Still the 2 from the first edit: dividing 3 by the parent's 0 would have given infinity.
  EXPECT_FLOAT_EQ(child.scale, 2.0f);
  EXPECT_FALSE(child.is_dirty);
}

TEST_F(PanelTest, PerspectiveFieldOfViewIsStoredInRadians) {
  CameraComponent& editor = camera(camera_);
  show_panel([&] { gui_.draw_camera_editor(editor); });
  ASSERT_TRUE(harness_.type_into("Panel", {"Field of View (Degrees)"}, "90"));
  // 90 degrees is pi / 2, about 1.5708 rad.
  EXPECT_NEAR(std::get<PerspectiveProjection>(editor.projection).fovy, glm::half_pi<float>(), 1e-6f);
}

TEST_F(PanelTest, OrbitAnglesTypedInDegreesAreStoredInRadians) {
  CameraComponent* orbit = nullptr;
  // The list holds reference wrappers, so the pointer taken here leads to the component in the
  // repository and outlives the temporary list.
  for (auto& [entity, c] : Repository::list_components(repository_.camera_components)) {
    if (std::holds_alternative<OrbitCamera>(c.get().controller)) orbit = &c.get();
  }
  ASSERT_NE(orbit, nullptr);
  show_panel([&] { gui_.draw_camera_editor(*orbit); });
  ASSERT_TRUE(harness_.type_into("Panel", {"Pitch"}, "45"));
  ASSERT_TRUE(harness_.type_into("Panel", {"Yaw"}, "-120"));
  const OrbitCamera& controller = std::get<OrbitCamera>(orbit->controller);
  EXPECT_NEAR(controller.pitch, glm::quarter_pi<float>(), 1e-6f);
  // -120 degrees is -2/3 pi, about -2.0944; the negative angle is stored as typed, not wrapped
  // round to 240.
  EXPECT_NEAR(controller.yaw, -glm::two_thirds<float>() * glm::pi<float>(), 1e-6f);
}

// Starts without the help and scene graph windows, so that the windows under test are not drawn
// among them.
class WindowsTest : public PanelTest {
 protected:
  WindowsTest() {
    gui_.show_help_ = false;
    gui_.show_scene_graph_ = false;
  }
};

TEST_F(WindowsTest, LightSelectionStaysInTheListWhenItShrinksOrTheTypeChanges) {
  gui_.show_light_editor_ = true;
  gui_.editor_windows_.selected_light_type = 1;
  gui_.editor_windows_.selected_light_index = 1;
  harness_.run_frames(3);
  EXPECT_EQ(gui_.editor_windows_.selected_light_index, 1);  // the second point light stays chosen

  // 7 is pulled back within one frame to 1, the last of the two point lights. Changing to the spot
  // type, with its single light, then pulls 1 back to 0.
  gui_.editor_windows_.selected_light_index = 7;  // beyond the list
  harness_.run_frame();
  EXPECT_EQ(gui_.editor_windows_.selected_light_index, 1);
  gui_.editor_windows_.selected_light_type = 2;  // one spot light
  harness_.run_frame();
  EXPECT_EQ(gui_.editor_windows_.selected_light_index, 0);
}

TEST_F(WindowsTest, SelectLightPicksTheLightTheEditorShows) {
  gui_.show_light_editor_ = true;
  gui_.editor_windows_.selected_light_type = 1;
  // The typed index counts within the chosen type: 1 is the second point light, at place 2 in the
  // list of all lights because the sun comes first.
  ASSERT_TRUE(harness_.type_into("Lights", {"Select Light"}, "1"));
  EXPECT_EQ(gui_.editor_windows_.selected_light_index, 1);
  ASSERT_TRUE(harness_.type_into("Lights", {"Radius"}, "9"));
  const auto lights = Repository::list_components(repository_.light_components);
  // The first point light must keep its 7, so the edit went to the selected light alone.
  EXPECT_EQ(std::get<PointLight>(light(point_).properties).range, 7.0f);
  EXPECT_EQ(std::get<PointLight>(lights[2].second.get().properties).range, 9.0f);
}

TEST_F(WindowsTest, SetAsActiveCameraHandsOverTheChosenCamera) {
  gui_.show_camera_editor_ = true;
  // Index 3 is the orbit camera, whose panel needs more height than the one the window was first
  // fitted to.
  ASSERT_TRUE(harness_.type_into("Cameras", {"Select Camera"}, "3"));
  ImGui::SetWindowSize("Cameras", ImVec2(500.0f, 600.0f));  // fitted to the first camera's shorter panel
  ASSERT_TRUE(harness_.click_item("Cameras", {"Set as Active Camera"}));
  const auto cameras = Repository::list_components(repository_.camera_components);
  // camera_ stood for the first camera until the click, so it must have changed to the fourth.
  EXPECT_EQ(camera_, cameras[3].first);
}

TEST_F(GuiFrameTest, WithoutLightsOrCamerasTheWindowsShowOnlyTheTypeCombo) {
  // This test uses the plain fixture without PanelTest's lights, so removing its camera leaves
  // both lists empty.
  repository_.camera_components.clear();
  gui_.show_help_ = false;
  gui_.show_scene_graph_ = false;
  gui_.show_guizmo_ = false;
  gui_.show_light_editor_ = true;
  gui_.show_camera_editor_ = true;
  harness_.run_frames(2);
  ImGuiWindow* lights = ImGui::FindWindowByName("Lights");
  ImGuiWindow* cameras = ImGui::FindWindowByName("Cameras");
  ASSERT_NE(lights, nullptr);
  ASSERT_NE(cameras, nullptr);
  // One row in the lights window (the combo), none in the cameras window.
  const float row = ImGui::GetFrameHeightWithSpacing();
  // Measured in widget rows: less than 1.5 rows has room for the combo but not for a second
  // widget, and less than half a row has room for none.
  EXPECT_LT(lights->ContentSize.y, 1.5f * row);
  EXPECT_LT(cameras->ContentSize.y, 0.5f * row);
}

}  // namespace
}  // namespace velmora::testing
