// The light and camera panels keep what they edit valid: camera planes apart,
// light ranges positive or none, and the sun's angles in the world's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>

#include "application/gui/editor_conversions.hpp"
#include "application/gui/light_range_editor.hpp"
#include "application/scene/camera_projection.hpp"
#include "gui/gui_test_fixture.hpp"

namespace velmora::testing {
namespace {

using namespace foundation;

class PanelLimitsTest : public GuiFrameTest {
 protected:
  CameraComponent& camera() { return Repository::get_component(repository_.camera_components, camera_); }
  LightComponent& light(Entity entity) { return Repository::get_component(repository_.light_components, entity); }

  void show_camera_panel() {
    // The component is looked up whenever the panel is drawn, so a test may replace the projection
    // beforehand or change it between edits.
    show_panel([this] { gui_.draw_camera_editor(camera()); });
  }
  // A failed ASSERT_TRUE leaves this helper but not the test that called it, which goes on with
  // its next line.
  void type(const char* label, const char* text) { ASSERT_TRUE(harness_.type_into("Panel", {label}, text)) << label; }
};

// The inverse of a projection whose planes coincide holds infinities or NaN; one such element is
// enough to return false.
bool finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

TEST_F(PanelLimitsTest, NearAndFarTypedOntoOneAnotherStayApart) {
  show_camera_panel();
  type("Far Clip", "10");  // its minimum
  // Both fields now ask for 10, which would leave no depth at all. Far must keep its 10, so near
  // has to give way.
  type("Near Clip", "10");  // its maximum
  const auto& p = std::get<PerspectiveProjection>(camera().projection);
  EXPECT_EQ(p.far, 10.0f);
  // The factor leaves room for float rounding when the gap is subtracted from a value near 10.
  EXPECT_GE(p.far - p.near, application::kMinPlaneGap * 0.999f);

  // Now from the other side: near still stands just under 10 when far comes down from 20. Here
  // either plane may yield. The reference p stays valid because the variant keeps its alternative.
  std::get<PerspectiveProjection>(camera().projection).far = 20.0f;
  type("Far Clip", "10");
  EXPECT_GE(p.far - p.near, application::kMinPlaneGap * 0.999f);
  const glm::mat4 proj = application::projection_matrix(camera().projection, 1.0f);
  EXPECT_TRUE(finite(glm::inverse(proj)));
}

TEST_F(PanelLimitsTest, OrthographicSidesTypedOntoOneAnotherStayApart) {
  camera().projection = OrthographicProjection{};
  show_camera_panel();
  // In each pair the second entry asks for the value of the first. The side typed first stays,
  // right at 100 and bottom at -100, while left and top yield.
  type("Right", "100");
  type("Left", "100");
  type("Bottom", "-100");
  type("Top", "-100");
  type("Far Clip", "10");
  type("Near Clip", "10");
  const auto& o = std::get<OrthographicProjection>(camera().projection);
  EXPECT_EQ(o.right, 100.0f);
  EXPECT_EQ(o.bottom, -100.0f);
  const float gap = application::kMinPlaneGap * 0.999f;
  EXPECT_GE(o.right - o.left, gap);
  EXPECT_GE(o.top - o.bottom, gap);
  EXPECT_GE(o.far - o.near, gap);
}

TEST_F(PanelLimitsTest, ALightsRangeIsPositiveOrNone) {
  ::testing::internal::CaptureStdout();
  const Entity point = factory_.create_point_light(glm::vec3(1.0f), 5.0f, glm::vec3(0.0f), 7.0f);
  const Entity spot = factory_.create_spot_light(glm::vec3(1.0f), 5.0f, glm::vec3(0, -1, 0), glm::vec3(0.0f), 7.0f,
                                                 0.2f, 0.4f);
  ::testing::internal::GetCapturedStdout();
  // Returns a reference into the component's variant, so each call reads the range as the panel
  // last left it.
  const auto range_of = [this](Entity e) -> float& {
    LightComponent& l = light(e);
    if (auto* p = std::get_if<PointLight>(&l.properties)) return p->range;
    return std::get<SpotLight>(l.properties).range;
  };
  for (const Entity e : {point, spot}) {
    SCOPED_TRACE(e == point ? "point" : "spot");
    show_panel([this, e] { gui_.draw_light_editor(light(e), transform(e)); });
    light(e).is_dirty = false;
    // A stored 0 means no range, so typing 0 must stop at kMinLightRange instead of silently
    // making the light unlimited.
    type("Radius", "0");  // the slider's end stops short of "none"
    EXPECT_EQ(range_of(e), application::kMinLightRange);
    EXPECT_TRUE(light(e).is_dirty);

    ASSERT_TRUE(harness_.click_item("Panel", {"No Range"}));
    EXPECT_EQ(range_of(e), 0.0f);  // what the light system reads as no range
    EXPECT_EQ(panel_text(2).find("Radius"), std::string::npos);
    // Unticking gives a fixed starting range; the one from before the box was ticked does not come
    // back.
    ASSERT_TRUE(harness_.click_item("Panel", {"No Range"}));
    EXPECT_EQ(range_of(e), application::kRangeWhenLimited);
  }
}

TEST_F(PanelLimitsTest, TheSunsAnglesAreItsWorldDirectionUnderATurnedParent) {
  ::testing::internal::CaptureStdout();
  const Entity sun = factory_.create_directional_light(glm::vec3(1.0f), 3.0f, glm::vec3(0, -1, 0));
  ::testing::internal::GetCapturedStdout();
  TransformComponent& t = transform(sun);
  t.parent_rotation = glm::angleAxis(-glm::half_pi<float>(), glm::vec3(1, 0, 0));  // as the transform system caches it
  t.parent_scale = 1.0f;
  // Shining from azimuth 30, elevation 60 in the world.
  const application::SunAngles world{30.0f, 60.0f};
  // The world rotation is parent times local, so the parent's inverse is put in front to get the
  // local one.
  t.rotation = glm::normalize(glm::inverse(t.parent_rotation) * application::sun_rotation(world));
  // Guards the setup: were the local elevation near 60 too, a panel showing local angles would
  // pass unnoticed.
  ASSERT_GT(std::abs(application::sun_angles(t.rotation).elevation_degrees - 60.0f), 10.0f);  // locally it is not

  show_panel([this, sun] { gui_.draw_light_editor(light(sun), transform(sun)); });
  const std::string text = panel_text(2);
  EXPECT_NE(text.find("30.000"), std::string::npos) << text;
  EXPECT_NE(text.find("60.000"), std::string::npos) << text;

  type("Azimuth", "-20");
  // The second edit must keep the azimuth of the first, since both are checked together below.
  type("Elevation", "120");
  // Directions are compared instead of quaternions, so neither a roll about the direction nor a
  // flipped quaternion sign matters.
  const glm::vec3 forward = glm::normalize(t.parent_rotation * t.rotation) * glm::vec3(0, 0, -1);
  const glm::vec3 expected = application::sun_rotation({-20.0f, 120.0f}) * glm::vec3(0, 0, -1);
  EXPECT_NEAR(glm::length(forward - expected), 0.0f, 1e-4f);
  EXPECT_TRUE(light(sun).is_dirty);
}

}  // namespace
}  // namespace velmora::testing
