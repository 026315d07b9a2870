// Reflections of an environment uploaded as the engine uploads its own (an
// equirectangular HDR file of relative radiance through the task queue, its
// levels prefiltered by roughness, in the engine's luminance unit), held to
// the reflection integral of that environment: a metal plane seen head-on
// must reflect what the GGX lobe of its roughness gathers, computed here by
// numerical integration of the microfacet BRDF, not by the split sum the
// shader uses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <glm/gtc/constants.hpp>
#include <string>
#include <vector>

#include "foundation/luminance_unit.hpp"
#include "lighting/lighting_fixture.hpp"
#include "support/image_files.hpp"

namespace velmora {
namespace {

using testing::ReferenceSurface;

constexpr float kPi = glm::pi<float>();
// The size of the engine's generated sky: faces of 512 texels.
constexpr int kEnvironmentWidth = 2048;
constexpr int kEnvironmentHeight = 1024;
// And of its irradiance map.
constexpr int kIrradianceWidth = 64;
constexpr int kIrradianceHeight = 32;
// What a panorama's relative 1 stands for.
constexpr float kUnit = foundation::kLuminanceUnit;

using Environment = std::function<glm::vec3(glm::vec3 direction)>;

// Bright on one side of a great circle, dark on the other. The plane's
// reflection direction (+z) lies on the bright side, 15 degrees from the
// boundary: a narrow lobe sees only the bright side, a broad one reaches into
// the dark.
glm::vec3 half_lit(glm::vec3 d) {
  const float boundary = glm::radians(15.0f);
  const glm::vec3 normal(std::cos(boundary), 0.0f, -std::sin(boundary));
  return glm::dot(d, normal) < 0.0f ? glm::vec3(1.0f, 0.9f, 0.8f) : glm::vec3(0.02f);
}

glm::vec3 uniform_white(glm::vec3) { return glm::vec3(1.0f); }

// The panorama layout: u = 0.5 + atan2(dz, dx) / 2 pi, top row +y.
std::vector<float> panorama(const Environment& environment, int width, int height) {
  std::vector<float> rgb;
  rgb.reserve(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const float latitude = kPi / 2 - (float(y) + 0.5f) * kPi / height;
    for (int x = 0; x < width; ++x) {
      const float longitude = (float(x) + 0.5f) * 2.0f * kPi / width - kPi;
      const glm::vec3 d(std::cos(latitude) * std::cos(longitude), std::sin(latitude),
                        std::cos(latitude) * std::sin(longitude));
      const glm::vec3 value = environment(d);
      rgb.insert(rgb.end(), {value.r, value.g, value.b});
    }
  }
  return rgb;
}

// Smith's masking of GGX and the height-correlated masking-shadowing (Heitz
// 2014, "Understanding the Masking-Shadowing Function").
double smith_lambda(double cos_theta, double alpha) {
  const double tan2 = (1.0 - cos_theta * cos_theta) / (cos_theta * cos_theta);
  return 0.5 * (std::sqrt(1.0 + alpha * alpha * tan2) - 1.0);
}

// Radiance the metal with reflectance f0 sends towards v from the
// environment: the integral over incoming l of f(l, v) L(l) (n.l), with
// f = D G2 F / (4 (n.l)(n.v)), GGX D of alpha = roughness^2 and Schlick's F.
// Integrated over the half vector (dl = 4 (v.h) dh) on a grid that is fine
// where D is large: the midpoint rule in D's own cumulative measure
// xi = tan^2 / (alpha^2 + tan^2), so that the lobe of every roughness gets
// the same number of points. Roughness 0 is its limit, the mirror.
glm::dvec3 reflected_radiance(glm::dvec3 n, glm::dvec3 v, double roughness, glm::dvec3 f0,
                              const Environment& environment) {
  const auto fresnel = [&](double cos_theta) { return f0 + (1.0 - f0) * std::pow(1.0 - cos_theta, 5.0); };
  const double n_dot_v = glm::dot(n, v);
  if (roughness == 0.0) {
    const glm::dvec3 mirror = 2.0 * n_dot_v * n - v;
    return fresnel(n_dot_v) * glm::dvec3(environment(glm::vec3(mirror)));
  }
  const double alpha = roughness * roughness;
  const glm::dvec3 t = glm::normalize(glm::cross(std::abs(n.z) < 0.9 ? glm::dvec3(0, 0, 1) : glm::dvec3(1, 0, 0), n));
  const glm::dvec3 b = glm::cross(n, t);
  constexpr int kXi = 1500, kPhi = 360;
  glm::dvec3 sum(0.0);
  for (int i = 0; i < kXi; ++i) {
    const double xi = (i + 0.5) / kXi;
    // tan^2(theta_h) = alpha^2 xi / (1 - xi); D(h) cos(theta_h) dh = dxi dphi / (2 pi).
    const double cos_h = std::sqrt((1.0 - xi) / (1.0 + (alpha * alpha - 1.0) * xi));
    const double sin_h = std::sqrt(1.0 - cos_h * cos_h);
    for (int j = 0; j < kPhi; ++j) {
      const double phi = (j + 0.5) * 2.0 * glm::pi<double>() / kPhi;
      const glm::dvec3 h = sin_h * std::cos(phi) * t + sin_h * std::sin(phi) * b + cos_h * n;
      const double v_dot_h = glm::dot(v, h);
      const glm::dvec3 l = 2.0 * v_dot_h * h - v;
      const double n_dot_l = glm::dot(n, l);
      if (n_dot_l <= 0.0 || v_dot_h <= 0.0) continue;
      const double g2 = 1.0 / (1.0 + smith_lambda(n_dot_v, alpha) + smith_lambda(n_dot_l, alpha));
      // f (n.l) dl = D G2 F (v.h) / ((n.v)) dh, and D dh = dxi dphi / (2 pi cos_h).
      const double weight = g2 * v_dot_h / (n_dot_v * cos_h) / (kXi * kPhi);
      sum += weight * fresnel(v_dot_h) * glm::dvec3(environment(glm::vec3(l)));
    }
  }
  return sum;
}

class LightingReflection : public testing::LightingFixture {
 protected:
  void SetUp() override {
    LightingFixture::SetUp();
    if (gpu_.getDevice() == VK_NULL_HANDLE) return;
    use_engine_brdf_table();
    const float plane = plane_depth();
    fill_depth([plane](uint32_t, uint32_t) { return plane; });
    config_.ibl_mode = 2;  // the specular term alone
  }

  // The maps as the engine makes its own: from panorama files, as the
  // render engine's templates ask.
  void upload_environment(const Environment& environment) {
    environment_ = upload_panorama("environment.hdr", kEnvironmentWidth, kEnvironmentHeight, environment,
                                   foundation::MipChain::SpecularRadiance);
  }
  // `irradiance` gives the map's texel along a normal, the cosine-weighted mean radiance around it.
  void upload_irradiance(const Environment& irradiance) {
    irradiance_ = upload_panorama("irradiance.hdr", kIrradianceWidth, kIrradianceHeight, irradiance,
                                  foundation::MipChain::Downsampled);
  }
  std::shared_ptr<foundation::ImageInstance> upload_panorama(const std::string& file, int width, int height,
                                                             const Environment& radiance,
                                                             foundation::MipChain mip_chain) {
    testing::write_hdr(folder_ / file, width, height, panorama(radiance, width, height));
    foundation::ImageTemplate image(file);
    image.set_image_type(foundation::TextureType::Color, VK_FORMAT_R32G32B32A32_SFLOAT, foundation::ImageType::Cubemap);
    image.set_initial_value(folder_ / file);
    image.mipmapped = true;
    image.mip_chain = mip_chain;
    auto cube = allocator_->create_image(std::move(image));
    allocator_->task_queue().flush();
    return cube;
  }

  void fill_metal(glm::vec3 albedo, float roughness) {
    fill_gbuffer([=](uint32_t, uint32_t) {
      ReferenceSurface s;
      s.albedo = albedo;
      s.metallic = 1.0f;
      s.roughness = roughness;
      s.normal = {0.0f, 0.0f, 1.0f};
      return s;
    });
  }

  testing::TempFolder folder_;
};

TEST_F(LightingReflection, AMetalPlaneReflectsWhatTheGgxLobeOfItsRoughnessGathers) {
  upload_environment(half_lit);
  make_pass();
  const glm::vec3 copper(0.95f, 0.64f, 0.54f);
  for (const float roughness : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    SCOPED_TRACE("roughness " + std::to_string(roughness));
    fill_metal(copper, roughness);
    const auto pixels = run();
    // The four pixels round the image's centre, seen within a few degrees of head-on.
    for (uint32_t y = kHeight / 2 - 1; y <= kHeight / 2; ++y) {
      for (uint32_t x = kWidth / 2 - 1; x <= kWidth / 2; ++x) {
        const ReferenceSurface s = stored_surface(x, y);
        const glm::vec3 v = view_vector(world_position(x, y, plane_depth()));
        ASSERT_GT(glm::dot(v, s.normal), 0.99f);
        const glm::dvec3 expected = double(kUnit) * reflected_radiance(s.normal, v, s.roughness, s.albedo, half_lit);
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(pixels[y * kWidth + x][c], expected[c], 0.05 * expected[c])
              << "pixel " << x << ", " << y << " channel " << c;
        }
      }
    }
  }
  // The lobe must matter: the roughest plane reflects clearly less than the mirror.
  const glm::dvec3 n(0.0, 0.0, 1.0);
  EXPECT_LT(reflected_radiance(n, n, 1.0, glm::dvec3(1.0), half_lit).x,
            0.8 * reflected_radiance(n, n, 0.0, glm::dvec3(1.0), half_lit).x);
  expect_no_validation_messages();
}

// The white furnace through the same upload: every level of a uniform
// environment stays uniform, so a white metal returns at most the
// environment's radiance (a panorama's 1, the luminance unit), and what single
// scattering off GGX microfacets keeps of it (about 0.31 at roughness 1, where
// the rest would leave after more than one bounce).
TEST_F(LightingReflection, AWhiteFurnaceReturnsWhatSingleScatteringKeeps) {
  upload_environment(uniform_white);
  make_pass();
  for (const float roughness : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    SCOPED_TRACE("roughness " + std::to_string(roughness));
    fill_metal(glm::vec3(1.0f), roughness);
    const auto pixels = run();
    for (uint32_t y = 0; y < kHeight; y += 3) {
      for (uint32_t x = 0; x < kWidth; x += 3) {
        const glm::vec3 v = view_vector(world_position(x, y, plane_depth()));
        const double kept =
            kUnit *
            reflected_radiance(glm::dvec3(0.0, 0.0, 1.0), glm::dvec3(v), roughness, glm::dvec3(1.0), uniform_white).x;
        for (int c = 0; c < 3; ++c) {
          const float value = pixels[y * kWidth + x][c];
          EXPECT_LE(value, kUnit * (1.0f + 6e-3f)) << x << ", " << y;
          EXPECT_NEAR(value, kept, 0.03 * kept) << x << ", " << y;
        }
      }
    }
  }
  expect_no_validation_messages();
}

// A real panorama put in place of the engine's own sky holds relative
// radiance around 1. Files of uniform radiance 1 (the environment, and its
// irradiance map, whose cosine-weighted mean of a uniform 1 is 1) are a white
// furnace: a rough white plane (base colour 1, metallic 0, roughness 1)
// returns about what it receives, the luminance unit, less the few percent
// that single scattering off its rough dielectric surface loses.
TEST_F(LightingReflection, ARoughWhitePlaneInPanoramasOfOneShowsTheLuminanceUnit) {
  upload_environment(uniform_white);
  upload_irradiance(uniform_white);
  make_pass();
  config_.ibl_mode = 0;
  fill_gbuffer([](uint32_t, uint32_t) {
    ReferenceSurface s;
    s.albedo = glm::vec3(1.0f);
    s.metallic = 0.0f;
    s.roughness = 1.0f;
    return s;
  });
  const auto pixels = run();
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixels[y * kWidth + x][c], kUnit, 0.05f * kUnit) << x << ", " << y << " channel " << c;
      }
    }
  }
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
