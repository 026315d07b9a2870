// "Scene Lit" under directional, point and spot lights, with and without the
// directional shadow map, per shading mode, compared with the CPU reference.
// The maps are black here, so image-based light adds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "lighting/lighting_fixture.hpp"
#include "support/compute_test_pass.hpp"

namespace velmora {
namespace {

using testing::ReferenceSurface;

// One evaluation of direct_brdf on the device, radiance 1.
struct BrdfCase {
  glm::vec4 normal, view, light, albedo_metallic, roughness;
};

class LightingDirect : public testing::LightingFixture {
 protected:
  // direct_brdf for each case, dispatched on the device; rgb of each result.
  std::vector<glm::vec3> run_brdf_probe(const std::vector<BrdfCase>& cases) {
    constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    const auto case_buffer = add_buffer("BRDF Cases", kStorage, cases, cases.size());
    const auto result_buffer = add_buffer("BRDF Results", kStorage, cases.size() * sizeof(glm::vec4));
    graphics::PassBindings bindings;
    bindings
        .add_buffer_binding(0, 0, case_buffer, foundation::ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                            VK_SHADER_STAGE_COMPUTE_BIT)
        .add_buffer_binding(0, 1, result_buffer, foundation::ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                            VK_SHADER_STAGE_COMPUTE_BIT);
    testing::ComputeTestPass probe(&gpu_, {"Direct BRDF Probe", "direct_brdf_probe.comp.spv", std::move(bindings),
                                           std::vector<unsigned char>(4, 0), std::nullopt,
                                           std::array<uint32_t, 3>{uint32_t(cases.size() + 7) / 8, 1, 1}});
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) { probe.execute(cmd); });
    const std::vector<unsigned char> bytes = read_buffer(*result_buffer);
    probe.cleanup();
    std::vector<glm::vec3> results(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      glm::vec4 result;
      std::memcpy(&result, bytes.data() + i * sizeof(glm::vec4), sizeof(result));
      results[i] = glm::vec3(result);
    }
    return results;
  }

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

// A glossy plane whose normal meets every pixel's view at the same cosine,
// under a sun placed in the mirror direction of the image centre, so that the
// pixels sweep across the highlight. glTF's BRDF, evaluated on the CPU, holds
// "Scene Lit" to 2 % at steep, middle and grazing views; the masking term is
// what changes most between them.
TEST_F(LightingDirect, AGlossyPlaneMatchesGltfsBrdfFromSteepToGrazingViews) {
  struct Material {
    std::string name;
    glm::vec3 albedo;
    float metallic;
    float roughness;
  };
  const std::vector<Material> materials = {{"glossy gold", {1.0f, 0.78f, 0.34f}, 1.0f, 0.35f},
                                           {"glossy white plastic", {0.9f, 0.9f, 0.9f}, 0.0f, 0.3f}};
  const float plane = plane_depth();
  fill_depth([plane](uint32_t, uint32_t) { return plane; });
  make_pass();

  for (const float n_dot_v : {0.9f, 0.5f, 0.2f}) {
    // The normal leans from the view towards +x; the sun lies in the mirror direction of the centre's view.
    const float lean = std::sqrt(1.0f - n_dot_v * n_dot_v);
    const glm::vec3 centre_normal(lean, 0.0f, n_dot_v);
    foundation::GpuDirectionalLight sun;
    sun.color = glm::vec3(1.0f);
    sun.intensity = 2.0f;
    sun.direction = glm::reflect(glm::vec3(0.0f, 0.0f, -1.0f), centre_normal);
    sun.view_projection = 7;  // no entry: no shadow map to consult
    directional_lights_ = {sun};
    write_lights();
    for (const Material& material : materials) {
      SCOPED_TRACE(material.name + " at N.V " + std::to_string(n_dot_v));
      fill_gbuffer([&](uint32_t x, uint32_t y) {
        const glm::vec3 v = view_vector(world_position(x, y, plane));
        const glm::vec3 across = glm::normalize(glm::vec3(1.0f, 0.0f, 0.0f) - v.x * v);
        ReferenceSurface s;
        s.albedo = material.albedo;
        s.metallic = material.metallic;
        s.roughness = material.roughness;
        s.normal = n_dot_v * v + lean * across;
        return s;
      });
      const auto pixels = run();
      int in_highlight = 0;
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          const ReferenceSurface s = stored_surface(x, y);
          const glm::vec3 v = view_vector(world_position(x, y, plane));
          ASSERT_NEAR(glm::dot(s.normal, v), n_dot_v, 2e-3f);
          const glm::vec3 expected = testing::reference_directional(s, v, sun, 1.0f);
          ReferenceSurface matte = s;
          matte.roughness = 1.0f;
          // Where the lobe outshines what the same surface sends back when fully rough.
          if (expected.g > 1.5f * testing::reference_directional(matte, v, sun, 1.0f).g) ++in_highlight;
          for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(pixels[y * kWidth + x][c], expected[c], std::max(1e-3f, 0.02f * expected[c]))
                << "pixel " << x << ", " << y << " channel " << c;
          }
        }
      }
      EXPECT_GT(in_highlight, 10) << "the highlight should cover part of the plane";
      if (::testing::Test::HasFailure()) return;
    }
  }
  expect_no_validation_messages();
}

// Seen through an orthographic camera, every pixel of a plane looks along the
// same axis, so a glossy plane under the sun shows one value everywhere, the
// one glTF's BRDF gives for that view; a view vector taken towards the
// camera's position would sweep the highlight across the plane.
TEST_F(LightingDirect, AnOrthographicViewSeesEveryPixelOfAGlossyPlaneAlongOneAxis) {
  frame_.proj = glm::orthoRH_ZO(-3.0f, 3.0f, -1.8f, 1.8f, 100.0f, 0.1f);  // depth 1 at the near plane
  frame_.proj[1][1] *= -1.0f;
  frame_.inv_viewProj = glm::inverse(frame_.proj * frame_.view);
  camera_buffer_->copy_to_mapped(gpu_.getAllocator(), &frame_, sizeof(frame_));
  const float plane = plane_depth();
  fill_depth([plane](uint32_t, uint32_t) { return plane; });
  make_pass();

  const glm::vec3 forward = -glm::normalize(glm::vec3(frame_.inv_view[2]));
  const glm::vec3 across = glm::normalize(glm::cross(forward, glm::vec3(0.0f, 1.0f, 0.0f)));
  // The normal leans from the view by 40 degrees; the sun in its mirror direction.
  const glm::vec3 normal =
      glm::normalize(std::cos(glm::radians(40.0f)) * -forward + std::sin(glm::radians(40.0f)) * across);
  foundation::GpuDirectionalLight sun;
  sun.color = glm::vec3(1.0f);
  sun.intensity = 2.0f;
  sun.direction = glm::reflect(forward, normal);
  sun.view_projection = 7;  // no entry: no shadow map to consult
  directional_lights_ = {sun};
  write_lights();
  fill_gbuffer([&](uint32_t, uint32_t) {
    ReferenceSurface s;
    s.albedo = glm::vec3(0.9f);
    s.metallic = 1.0f;
    s.roughness = 0.25f;
    s.normal = normal;
    return s;
  });
  const auto pixels = run();
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const ReferenceSurface s = stored_surface(x, y);
      const glm::vec3 expected = testing::reference_directional(s, -forward, sun, 1.0f);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixels[y * kWidth + x][c], expected[c], 0.02f * expected[c])
            << "pixel " << x << ", " << y << " channel " << c;
      }
    }
  }
  expect_no_validation_messages();
}

// A light straight behind the surface as the viewer sees it (v = -l, so
// N.V = -N.L) leaves no half vector. Reflected light is none there, and
// glTF's BRDF gives the same: H.V is 0 for every H, so its Heaviside term
// drops the specular and Fresnel is 1, which leaves no diffuse. Directions a
// hair apart stay finite.
TEST_F(LightingDirect, AViewOppositeTheLightReflectsNothingAndNoDirectionGivesNaN) {
  const glm::vec3 up(0.0f, 0.0f, 1.0f);
  const glm::vec3 slanted = glm::normalize(glm::vec3(0.3f, 0.2f, 0.9f));
  // A few thousandths of a radian off the exact opposite.
  const glm::vec3 nearly_opposite = glm::normalize(-slanted + glm::vec3(0.0f, 2e-3f, 0.0f));
  std::vector<BrdfCase> cases;
  for (const glm::vec4 material : {glm::vec4(1.0f, 1.0f, 1.0f, 0.0f), glm::vec4(0.9f, 0.6f, 0.3f, 1.0f)}) {
    for (const float roughness : {1.0f, 0.2f, 0.0f}) {
      cases.push_back(
          {glm::vec4(up, 0.0f), glm::vec4(-slanted, 0.0f), glm::vec4(slanted, 0.0f), material, glm::vec4(roughness)});
      cases.push_back({glm::vec4(up, 0.0f), glm::vec4(-up, 0.0f), glm::vec4(up, 0.0f), material, glm::vec4(roughness)});
      cases.push_back({glm::vec4(up, 0.0f), glm::vec4(nearly_opposite, 0.0f), glm::vec4(slanted, 0.0f), material,
                       glm::vec4(roughness)});
    }
  }
  const std::vector<glm::vec3> results = run_brdf_probe(cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    const glm::vec3 result = results[i];
    const bool opposite = i % 3 != 2;
    for (int c = 0; c < 3; ++c) {
      ASSERT_TRUE(std::isfinite(result[c])) << "case " << i << " channel " << c;
      EXPECT_GE(result[c], 0.0f) << "case " << i << " channel " << c;
      if (opposite) {
        EXPECT_EQ(result[c], 0.0f) << "case " << i << " channel " << c;
      }
    }
  }
  expect_no_validation_messages();
}

// What a glossy metal reflects of a light, over a dense grid of half vectors
// around the normal: each half vector h gives the light direction l that
// mirrors the view about it, and dw_l = 4 (V.H) dw_h turns the grid into an
// integral over the lights. The half-vector angles step by about one percent
// from 1e-5 rad to the horizon, so even a mirror's lobe spans many of them
// (the grid integrates glTF's D to 1). On the device the integral, and its
// share in each octave of half-vector angle, must match glTF's BRDF in double
// precision to 0.1 % of the total, at the engine's roughness floor for
// punctual lights (0.045) for a smoother surface: a peak lost to single precision loses the highlight, and a
// lobe narrower than the floor moves it into the innermost rings.
TEST_F(LightingDirect, AGlossyMetalsLobeIntegratesToGltfsBrdfDownToAMirror) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kFloor = 0.045;
  constexpr int kAngles = 1000, kTurns = 24;
  constexpr double kFirst = 1e-5, kLast = kPi / 2.0;
  const glm::dvec3 n(0.0, 0.0, 1.0);
  const glm::dvec3 gold(1.0, 0.71, 0.29);
  // Polar nodes 0 and then geometric, with their trapezoid weights times sin(theta).
  std::vector<double> theta = {0.0}, weight;
  for (int k = 0; k < kAngles; ++k) theta.push_back(kFirst * std::pow(kLast / kFirst, double(k) / (kAngles - 1)));
  for (size_t k = 0; k < theta.size(); ++k) {
    const double before = k == 0 ? theta[0] : theta[k - 1];
    const double after = k + 1 == theta.size() ? theta[k] : theta[k + 1];
    weight.push_back(0.5 * (after - before) * std::sin(theta[k]) * 2.0 * kPi / kTurns);
  }
  // Octaves of half-vector angle from 1/1024 rad; the first holds everything below.
  const auto octave = [](double angle) {
    return angle < 1.0 / 1024.0 ? 0 : std::min(int(std::floor(std::log2(angle * 1024.0))) + 1, 11);
  };

  struct View {
    const char* name;
    double angle;
  };
  for (const double roughness : {0.02, 0.05, 0.1}) {
    const double lobe = std::max(roughness, kFloor);
    double normalisation = 0.0;
    for (size_t k = 0; k < theta.size(); ++k) {
      normalisation += testing::reference_ggx_distribution(std::cos(theta[k]), lobe) * std::cos(theta[k]) * weight[k];
    }
    ASSERT_NEAR(normalisation * kTurns, 1.0, 2e-3) << "the grid should resolve the lobe of " << lobe;

    for (const View view : {View{"normal", 0.0}, View{"oblique", 45.0}, View{"grazing", 75.0}}) {
      SCOPED_TRACE("roughness " + std::to_string(roughness) + ", " + view.name + " view");
      const double view_angle = view.angle * kPi / 180.0;
      const glm::dvec3 v(std::sin(view_angle), 0.0, std::cos(view_angle));
      std::vector<BrdfCase> cases;
      std::vector<double> jacobian;
      std::vector<int> ring;
      std::vector<glm::dvec3> expected;
      for (size_t k = 0; k < theta.size(); ++k) {
        for (int j = 0; j < kTurns; ++j) {
          const double phi = 2.0 * kPi * (j + 0.5) / kTurns;
          const glm::dvec3 h(std::sin(theta[k]) * std::cos(phi), std::sin(theta[k]) * std::sin(phi),
                             std::cos(theta[k]));
          const double v_dot_h = glm::dot(v, h);
          if (v_dot_h <= 0.0) continue;  // no light mirrors the view about h
          const glm::dvec3 l = 2.0 * v_dot_h * h - v;
          cases.push_back({glm::vec4(glm::vec3(n), 0.0f), glm::vec4(glm::vec3(v), 0.0f), glm::vec4(glm::vec3(l), 0.0f),
                           glm::vec4(glm::vec3(gold), 1.0f), glm::vec4(float(roughness))});
          jacobian.push_back(4.0 * v_dot_h * weight[k]);
          ring.push_back(octave(theta[k]));
          expected.push_back(testing::reference_brdf_cosine(n, v, l, gold, 1.0, lobe));
        }
      }
      const std::vector<glm::vec3> results = run_brdf_probe(cases);
      std::array<glm::dvec3, 12> device_rings{}, reference_rings{};
      glm::dvec3 device_total(0.0), reference_total(0.0);
      for (size_t i = 0; i < cases.size(); ++i) {
        device_rings[ring[i]] += glm::dvec3(results[i]) * jacobian[i];
        reference_rings[ring[i]] += expected[i] * jacobian[i];
      }
      for (size_t r = 0; r < device_rings.size(); ++r) {
        device_total += device_rings[r];
        reference_total += reference_rings[r];
      }
      // A polished metal reflects nearly all of what its Fresnel term lets through.
      ASSERT_GT(reference_total.r, 0.9);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(device_total[c], reference_total[c], 1e-3 * reference_total[c]) << "channel " << c;
        size_t worst = 0;
        for (size_t r = 1; r < device_rings.size(); ++r) {
          if (std::abs(device_rings[r][c] - reference_rings[r][c]) >
              std::abs(device_rings[worst][c] - reference_rings[worst][c])) {
            worst = r;
          }
        }
        EXPECT_NEAR(device_rings[worst][c], reference_rings[worst][c], 1e-3 * reference_total[c])
            << "ring " << worst << " channel " << c;
      }
    }
  }
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
