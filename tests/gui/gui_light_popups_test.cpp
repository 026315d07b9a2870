/*
 * Tests the windows that add a directional light, a point light or a whole grid of point lights,
 * and the grid generator behind the Generate button. The fixture tests set fields of light_popup_,
 * open a window through add_light_popup_, press a button by its label, and then look at the lights
 * in the repository. The PointLightGrid tests skip the GUI and call the generator on repositories
 * of their own. Grid order, x outermost and z innermost, is what lets the tests pair each light
 * with its expected position.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "application/gui/light_range_editor.hpp"
#include "application/gui/point_light_grid.hpp"
#include "foundation/engine_config.hpp"
#include "gui/gui_test_fixture.hpp"

namespace velmora::testing {
namespace {

using namespace foundation;

// In add_light_popup_, 1 shows the directional window, 2 the point window, and 0 means closed,
// which is how the tests see that a button has closed its window.
class LightPopupTest : public GuiFrameTest {
 protected:
  // New windows all open at the same place: keep the help window off the popups.
  LightPopupTest() { gui_.show_help_ = false; }

  void open_point_window() {
    gui_.add_light_popup_ = 2;
    // The window has to be submitted by a frame before its items can be found.
    harness_.run_frames(2);
  }
  // Clicks a button of the open window, with the factory's messages kept off the log.
  bool press_button(const char* window, const char* label) {
    ::testing::internal::CaptureStdout();
    // GoogleTest allows one stdout capture at a time, so do not call this inside another capture.
    // The result is kept until the capture has ended, so a failed assert in the caller cannot
    // leave it open.
    const bool found = harness_.click_item(window, {label});
    ::testing::internal::GetCapturedStdout();
    return found;
  }
  // The point lights created after `before` lights existed, in creation order.
  std::vector<std::pair<Entity, LightComponent*>> point_lights() {
    std::vector<std::pair<Entity, LightComponent*>> result;
    for (auto& [entity, light] : Repository::list_components(repository_.light_components)) {
      // The pointers lead into the repository, not to copies, so take a new list after adding
      // lights.
      if (light.get().type == LightType::Point) result.emplace_back(entity, &light.get());
    }
    return result;
  }
};

TEST_F(LightPopupTest, AddLightCreatesOnePointLightUnderTheRootAndCloses) {
  gui_.light_popup_.point_color = glm::vec3(0.5f, 0.25f, 1.0f);
  gui_.light_popup_.point_intensity = 7.0f;
  gui_.light_popup_.point_range = 12.0f;
  gui_.light_popup_.point_position = glm::vec3(1, 2, 3);
  open_point_window();
  ASSERT_TRUE(press_button("Add Point Light", "Add Light"));

  EXPECT_EQ(gui_.add_light_popup_, 0);
  EXPECT_FALSE(harness_.window_exists("Add Point Light"));
  const auto lights = point_lights();
  ASSERT_EQ(lights.size(), 1u);
  const auto& [entity, light] = lights.front();
  EXPECT_EQ(light->color, glm::vec3(0.5f, 0.25f, 1.0f));
  EXPECT_FLOAT_EQ(light->intensity, 7.0f);
  EXPECT_FLOAT_EQ(std::get<PointLight>(light->properties).range, 12.0f);
  EXPECT_EQ(transform(entity).position, glm::vec3(1, 2, 3));
  // Entity 0 is the root.
  EXPECT_EQ(Repository::get_component(repository_.node_components, entity).parent, 0u);
}

TEST_F(LightPopupTest, CancelClosesWithoutALight) {
  open_point_window();
  ASSERT_TRUE(press_button("Add Point Light", "Cancel"));
  EXPECT_EQ(gui_.add_light_popup_, 0);
  EXPECT_EQ(light_count(), 0u);
}

// The bounds are read from the root on the first showing only. After the root grows to 100 units
// each way, the second opening must still hold the old box, so bounds a user has edited would not
// be overwritten either.
TEST_F(LightPopupTest, BoundsComeFromTheRootWhenFirstShownAndStayAfterTheSceneGrows) {
  open_point_window();
  EXPECT_EQ(gui_.light_popup_.min_bounds, glm::vec3(-4, -2, -6));
  EXPECT_EQ(gui_.light_popup_.max_bounds, glm::vec3(4, 2, 6));
  ASSERT_TRUE(press_button("Add Point Light", "Cancel"));

  AABB& root_bounds = Repository::get_component(repository_.node_components, 0).bounds;
  root_bounds.min = glm::vec3(-100.0f);
  root_bounds.max = glm::vec3(100.0f);
  open_point_window();
  EXPECT_EQ(gui_.light_popup_.min_bounds, glm::vec3(-4, -2, -6));
  EXPECT_EQ(gui_.light_popup_.max_bounds, glm::vec3(4, 2, 6));
}

TEST_F(LightPopupTest, AWindowWithoutARootNodeThrows) {
  // With no nodes left, the root lookup ends in an empty optional, and reading it throws out of
  // the middle of the frame.
  repository_.node_components.clear();
  gui_.add_light_popup_ = 2;
  EXPECT_THROW(harness_.run_frame(), std::bad_optional_access);
  ImGui::EndFrame();  // the frame was left open by the throw
}

// The light count asked for and the grid side expected from it. The side is the smallest n with n
// * n * n >= count: 10 gives 3, so 27 lights are made, not 10.
struct GridCase {
  int32_t count;
  int32_t side;
};

class GeneratorTest : public LightPopupTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GeneratorTest, GenerateFillsTheBoxCornerByCornerAndCloses) {
  const GridCase& c = GetParam();
  gui_.light_popup_.light_count = c.count;
  gui_.light_popup_.radius = 9.0f;
  open_point_window();
  ASSERT_TRUE(press_button("Add Point Light", "Generate"));
  EXPECT_EQ(gui_.add_light_popup_, 0);

  const auto lights = point_lights();
  const size_t n = static_cast<size_t>(c.side);
  ASSERT_EQ(lights.size(), n * n * n);
  const glm::vec3 min(-4, -2, -6);
  // For side 2 the cell is (4, 2, 6), so the first light sits at (0, 0, 0) and the last at (4, 2,
  // 6): positions start one cell in from the minimum. For side 0 the division gives infinities,
  // but the loops below never use them.
  const glm::vec3 cell = (glm::vec3(4, 2, 6) - min) / static_cast<float>(c.side);
  size_t index = 0;
  for (size_t t = 0; t < n; ++t) {
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j, ++index) {
        const auto& [entity, light] = lights[index];
        const glm::vec3 expected = min + glm::vec3(float(t + 1), float(i + 1), float(j + 1)) * cell;
        const glm::vec3 position = transform(entity).position;
        EXPECT_NEAR(position.x, expected.x, 1e-5f);
        EXPECT_NEAR(position.y, expected.y, 1e-5f);
        EXPECT_NEAR(position.z, expected.z, 1e-5f);
        EXPECT_FLOAT_EQ(light->intensity, 1.0f);  // the default range is (1, 1)
        EXPECT_FLOAT_EQ(std::get<PointLight>(light->properties).range, 9.0f);
        for (int k = 0; k < 3; ++k) {
          // Colours are random, so only their range can be checked.
          EXPECT_GE(light->color[k], 0.0f);
          EXPECT_LE(light->color[k], 1.0f);
        }
      }
    }
  }
  // back() on an empty list is undefined, and side 0 creates no lights.
  if (c.side > 0) {
    EXPECT_NEAR(transform(lights.back().first).position.x, 4.0f, 1e-5f);  // the last light sits on the maximum
    EXPECT_NEAR(transform(lights.back().first).position.z, 6.0f, 1e-5f);
  }
}

// Exact cubes (8, 27, 1) must not round up, 10 and 28 must, and zero or negative counts give an
// empty grid that still closes the window. The count 28 makes 64 lights, so max_point_lights must
// be at least that.
INSTANTIATE_TEST_SUITE_P(Counts, GeneratorTest,
                         ::testing::Values(GridCase{10, 3}, GridCase{8, 2}, GridCase{27, 3}, GridCase{28, 4},
                                           GridCase{1, 1}, GridCase{0, 0}, GridCase{-5, 0}));

TEST_F(LightPopupTest, GenerateStopsAtThePointLightCapacityLeft) {
  ::testing::internal::CaptureStdout();
  // One point light already exists, so the grid may add only capacity - 1. The directional light
  // must not use up a place, or the total would end one short.
  factory_.create_point_light(glm::vec3(1.0f), 1.0f, glm::vec3(0.0f), 1.0f);
  factory_.create_directional_light(glm::vec3(1.0f), 1.0f, glm::vec3(0, -1, 0));  // not a point light
  ::testing::internal::GetCapturedStdout();
  const size_t capacity = EngineConfig::get().max_point_lights;
  gui_.light_popup_.light_count = 1000000;  // a 100-cube grid
  open_point_window();
  ASSERT_TRUE(press_button("Add Point Light", "Generate"));
  EXPECT_EQ(point_lights().size(), capacity);
  EXPECT_EQ(gui_.add_light_popup_, 0);

  // Full: another grid adds nothing.
  open_point_window();
  ASSERT_TRUE(press_button("Add Point Light", "Generate"));
  EXPECT_EQ(point_lights().size(), capacity);
}

// ImGui sliders limit dragging, but a typed number can go past the ends unless it is clamped. Each
// case types a value outside one end and expects that end back.
TEST_F(LightPopupTest, TypedValuesAreHeldInsideTheSliderRanges) {
  open_point_window();
  ASSERT_TRUE(harness_.type_into("Add Point Light", {"Intensity"}, "-5"));
  EXPECT_EQ(gui_.light_popup_.point_intensity, 0.0f);
  ASSERT_TRUE(harness_.type_into("Add Point Light", {"Range"}, "1000"));
  EXPECT_EQ(gui_.light_popup_.point_range, 100.0f);
  ASSERT_TRUE(harness_.type_into("Add Point Light", {"Radius"}, "-1"));
  EXPECT_EQ(gui_.light_popup_.radius, application::kMinLightRange);  // a range is positive
  // Switches from the point window to the directional one. Both have an "Intensity" field, so the
  // window name decides which is edited.
  gui_.add_light_popup_ = 1;
  ASSERT_TRUE(harness_.type_into("Add Directional Light", {"Intensity"}, "250"));
  EXPECT_EQ(gui_.light_popup_.directional_intensity, 100.0f);
}

TEST(PointLightGrid, StopsAtTheCapacityInGridOrder) {
  Repository repository;
  application::ComponentFactory factory(&repository);
  ::testing::internal::CaptureStdout();
  factory.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  // A count of 27 gives side 3 and a cell of 1 unit, so positions are whole numbers. The capacity
  // of 4 cuts the grid just after the first z run of three, which shows y stepping next.
  const auto lights = application::generate_point_light_grid(factory, glm::vec3(0.0f), glm::vec3(3.0f),
                                                             glm::vec2(1.0f), 1.0f, 27, /*capacity=*/4);
  // A count whose grid would take billions of lights ends at once.
  const auto none = application::generate_point_light_grid(factory, glm::vec3(0.0f), glm::vec3(1.0f),
                                                           glm::vec2(1.0f), 1.0f, 2147483647, /*capacity=*/0);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(lights.size(), 4u);
  EXPECT_TRUE(none.empty());
  const glm::vec3 expected[] = {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 2, 1}};  // z innermost
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Repository::get_component(repository.transform_components, lights[i]).position, expected[i]) << i;
  }
}

TEST(PointLightGrid, SideIsTheSmallestCubeRootCoveringTheCount) {
  // 9 and 65 lie just above a cube and must go up a side, while 64 and 1000 catch a floating-point
  // root that lands slightly off. The largest int32 needs 1291, as 1290 cubed is 2146689000, and
  // 1291 cubed no longer fits in an int32.
  const std::pair<int32_t, int32_t> cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {8, 2}, {9, 3},
                                               {64, 4}, {65, 5}, {1000, 10}, {2147483647, 1291}};
  for (const auto& [count, side] : cases) EXPECT_EQ(application::point_light_grid_side(count), side) << count;
}

TEST(PointLightGrid, RandomDrawsRepeatFromTheSameSeedAndIntensitiesStayInTheirRange) {
  const auto generate = [](Repository& repository) {
    application::ComponentFactory factory(&repository);
    ::testing::internal::CaptureStdout();
    factory.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
    // Seeding inside the lambda restarts the sequence for each repository. Seeded once outside,
    // the second run would continue the first and draw other values.
    std::srand(1);
    application::generate_point_light_grid(factory, glm::vec3(0.0f), glm::vec3(1.0f), glm::vec2(2.0f, 5.0f), 1.0f,
                                           8, /*capacity=*/256);
    ::testing::internal::GetCapturedStdout();
  };
  Repository first;
  Repository second;
  generate(first);
  generate(second);
  auto a = Repository::list_components(first.light_components);
  auto b = Repository::list_components(second.light_components);
  ASSERT_EQ(a.size(), 8u);
  ASSERT_EQ(b.size(), 8u);
  // Guards against a generator that gives every light the same colour, which would pass the
  // equality checks below.
  bool colours_differ = false;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].second.get().color, b[i].second.get().color);
    EXPECT_EQ(a[i].second.get().intensity, b[i].second.get().intensity);
    EXPECT_GE(a[i].second.get().intensity, 2.0f);
    EXPECT_LE(a[i].second.get().intensity, 5.0f);
    colours_differ |= a[i].second.get().color != a[0].second.get().color;
  }
  EXPECT_TRUE(colours_differ);
}

TEST_F(LightPopupTest, DirectionalAddLightCreatesTheLightAndCloses) {
  gui_.light_popup_.directional_intensity = 3.0f;
  gui_.light_popup_.directional_direction = glm::vec3(0, 0, 1);
  gui_.add_light_popup_ = 1;
  harness_.run_frames(2);
  ASSERT_TRUE(press_button("Add Directional Light", "Add Light"));
  EXPECT_EQ(gui_.add_light_popup_, 0);
  auto lights = Repository::list_components(repository_.light_components);
  ASSERT_EQ(lights.size(), 1u);
  EXPECT_EQ(lights[0].second.get().type, LightType::Directional);
  EXPECT_FLOAT_EQ(lights[0].second.get().intensity, 3.0f);
  // (0, 0, 1) is a half turn from the default (0, 0, -1) about y.
  const glm::quat rotation = transform(lights[0].first).rotation;
  // A half turn about y has w = cos(90°) = 0 and y = sin(90°) = 1. The absolute value accepts -1
  // too, since q and -q are the same rotation.
  EXPECT_NEAR(std::abs(rotation.y), 1.0f, 1e-5f);
}

TEST_F(LightPopupTest, PopupFieldsKeepTheirValuesBetweenOpenings) {
  open_point_window();
  // Changed while the window is open, then closed with Cancel: closing must not reset the fields,
  // even when no light was added.
  gui_.light_popup_.point_range = 42.0f;
  ASSERT_TRUE(press_button("Add Point Light", "Cancel"));
  open_point_window();
  EXPECT_FLOAT_EQ(gui_.light_popup_.point_range, 42.0f);
}

}  // namespace
}  // namespace velmora::testing
