// "Scene Lit" under directional, point and spot lights, with and without the
// directional shadow map, per shading mode, compared with the CPU reference.
// The maps are black here, so image-based light adds nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "lighting/lighting_fixture.hpp"

namespace velmora {
namespace {

using testing::ReferenceSurface;

class LightingDirect : public testing::LightingFixture {
 protected:
  void SetUp() override {
    LightingFixture::SetUp();
    sun_.color = {1.0f, 0.9f, 0.8f};
    sun_.intensity = 3.0f;
    sun_.direction = glm::normalize(glm::vec3(0.3f, 0.5f, 1.0f));
    sun_.view_projection = 1;  // the second entry, so that the index is followed
    const glm::vec3 centre(0.0f, 0.0f, 1.0f);
    sun_view_proj_.view = glm::lookAt(centre + sun_.direction * 10.0f, centre, glm::vec3(0.0f, 1.0f, 0.0f));
    sun_view_proj_.proj = glm::orthoRH_ZO(-10.0f, 10.0f, -10.0f, 10.0f, 0.1f, 30.0f);

    bulb_ = {{0.9f, 0.8f, 1.0f}, 4.0f, {1.0f, 0.5f, 2.5f}, 10.0f};
    spot_ = {{1.0f, 1.0f, 0.7f},           20.0f,
             {0.3f, -0.2f, 3.0f},          8.0f,
             {0.0f, 0.0f, -1.0f},          std::cos(glm::radians(15.0f)),
             std::cos(glm::radians(30.0f))};
  }

  // Light-space depth of the plane's pixels, lowest and highest.
  std::pair<float, float> plane_light_depths() const {
    float low = 1.0f, high = 0.0f;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const float z = light_space(world_position(x, y, plane_depth())).z;
        low = std::min(low, z);
        high = std::max(high, z);
      }
    }
    return {low, high};
  }

  foundation::GpuDirectionalLight sun_;
  foundation::LightViewProj sun_view_proj_;
  foundation::GpuPointLight bulb_;
  foundation::GpuSpotLight spot_;
};

struct LightCase {
  std::string name;
  bool sun = false, bulb = false, spot = false;
  enum class Occluder { None, InFront, Behind } occluder = Occluder::None;
  int shadow_mode = 0;
  int shading_mode = 0;
  // Which lights the expected colour has.
  bool sun_seen = false, bulb_seen = false, spot_seen = false;
};

TEST_F(LightingDirect, EachLightKindMatchesTheReference) {
  using Occluder = LightCase::Occluder;
  const std::vector<LightCase> cases = {
      {"directional", true, false, false, Occluder::None, 0, 0, true, false, false},
      {"directional behind a far occluder", true, false, false, Occluder::Behind, 0, 0, true, false, false},
      {"directional shadowed", true, false, false, Occluder::InFront, 0, 0, false, false, false},
      {"directional shadows off", true, false, false, Occluder::InFront, 1, 0, true, false, false},
      {"point", false, true, false, Occluder::None, 0, 0, false, true, false},
      {"point ignores the shadow map", false, true, false, Occluder::InFront, 0, 0, false, true, false},
      {"spot", false, false, true, Occluder::None, 0, 0, false, false, true},
      {"all", true, true, true, Occluder::None, 0, 0, true, true, true},
      {"only directional", true, true, true, Occluder::None, 0, 1, true, false, false},
      {"only point", true, true, true, Occluder::None, 0, 2, false, true, false},
      {"only spot", true, true, true, Occluder::None, 0, 3, false, false, true},
      {"none", true, true, true, Occluder::None, 0, 4, false, false, false},
  };
  view_projections_ = {foundation::LightViewProj{}, sun_view_proj_};
  directional_lights_ = {sun_};
  const auto [low, high] = plane_light_depths();
  ASSERT_GT(low, 0.15f);
  ASSERT_LT(high, 0.85f);
  make_pass();

  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Lights a case leaves out are still in the buffers; only the counts drop them.
    directional_count_ = test.sun ? 1u : 0u;
    point_lights_ = {bulb_};
    point_count_ = test.bulb ? 1u : 0u;
    spot_lights_ = {spot_};
    spot_count_ = test.spot ? 1u : 0u;
    write_lights();
    fill_shadow_map(test.occluder == Occluder::InFront  ? low - 0.1f
                    : test.occluder == Occluder::Behind ? high + 0.1f
                                                        : 1.0f);
    config_.shadow_mode = test.shadow_mode;
    config_.shading_mode = test.shading_mode;

    const auto pixels = run();
    bool spot_edge_seen = false;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const glm::vec4 actual = pixels[y * kWidth + x];
        if ((x + y) % 7 == 0) {
          expect_near(actual, glm::vec4(0.0f), x, y);
          continue;
        }
        const ReferenceSurface s = stored_surface(x, y);
        const glm::vec3 p = world_position(x, y, plane_depth());
        const glm::vec3 v = view_vector(p);
        glm::vec3 expected = testing::reference_emitted(s);
        if (test.sun_seen) expected += testing::reference_directional(s, v, sun_, 1.0f);
        if (test.bulb_seen) expected += testing::reference_point(s, p, v, bulb_);
        if (test.spot_seen) {
          const glm::vec3 spot = testing::reference_spot(s, p, v, spot_);
          expected += spot;
          spot_edge_seen = spot_edge_seen || (spot.r > 0.0f && glm::length(glm::vec2(p - spot_.position)) > 0.6f);
        }
        expect_near(actual, glm::vec4(expected, 1.0f), x, y);
      }
    }
    if (test.spot_seen) {
      EXPECT_TRUE(spot_edge_seen) << "the plane should show the spot's soft edge";
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// The shadow map is the first directional light's alone. A second light, whose
// own view-projection would put the plane behind the map's occluder just as
// the first one's does, lights the plane with its whole share; the first
// light, hidden, adds nothing. Without a top-level structure nothing traces it.
TEST_F(LightingDirect, ASecondDirectionalLightIsNotShadowedByTheFirstLightsMap) {
  foundation::GpuDirectionalLight second = sun_;
  second.color = {0.3f, 0.6f, 1.0f};
  second.intensity = 2.0f;
  second.direction = glm::normalize(glm::vec3(-0.4f, 0.2f, 1.0f));
  second.view_projection = 0;
  view_projections_ = {sun_view_proj_, sun_view_proj_};
  directional_lights_ = {sun_, second};
  write_lights();
  const auto [low, high] = plane_light_depths();
  fill_shadow_map(low - 0.1f);
  make_pass();

  const auto pixels = run();
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if ((x + y) % 7 == 0) continue;
      const ReferenceSurface s = stored_surface(x, y);
      const glm::vec3 v = view_vector(world_position(x, y, plane_depth()));
      const glm::vec3 expected = testing::reference_emitted(s) + testing::reference_directional(s, v, second, 1.0f);
      expect_near(pixels[y * kWidth + x], glm::vec4(expected, 1.0f), x, y);
    }
  }
}

}  // namespace
}  // namespace velmora
