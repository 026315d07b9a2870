// Whole frames of flat, evenly lit surfaces facing the camera, read back from
// "Scene Lit": the shared Triangle (POSITION alone, no material) and panels
// with normals, plain and textured. Such a surface shows no fixed pattern: no
// pixel of it stands out from its neighbourhood by a per cent, and no checker
// of 1, 2 or 4 pixel cells (the ambient occlusion's half-resolution texels, and
// the turns of its rotation pattern, which a normal off the surface's own plane
// would show) runs through it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include "foundation/camera_component.hpp"
#include "support/gltf_panels.hpp"
#include "support/read_back.hpp"
#include "support/scene_file_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora::graphics {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct FlatCase {
  const char* name;
  bool shared_triangle;  // else a panel of the given material, facing +z
  bool textured;
  glm::vec3 eye, target;
};

void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.name; }

class FlatSurfaceFrameTest : public testing::SceneFileFixture, public ::testing::WithParamInterface<FlatCase> {
 protected:
  void configure(foundation::EngineConfig& config) override {
    config.windowedWidth = 320;
    config.windowedHeight = 240;
  }

};

// The luminance of every pixel, and how far each differs from the mean of the
// 7 by 7 pixels around it, relative to that mean; only where the whole
// neighbourhood shows the surface.
struct Residuals {
  std::vector<float> relative;  // NAN off the surface
  size_t count = 0;
};

Residuals residuals_of(const std::vector<float>& rgba, uint32_t width, uint32_t height) {
  const auto luminance = [&](uint32_t x, uint32_t y) {
    const float* p = &rgba[(size_t(y) * width + x) * 4];
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
  };
  Residuals r;
  r.relative.assign(size_t(width) * height, NAN);
  for (uint32_t y = 3; y + 3 < height; ++y) {
    for (uint32_t x = 3; x + 3 < width; ++x) {
      double sum = 0.0;
      bool surface = true;
      for (int dy = -3; dy <= 3 && surface; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
          const float v = luminance(x + dx, y + dy);
          surface = surface && v > 0.0f;  // the lighting pass leaves the background at zero
          sum += v;
        }
      }
      if (!surface) continue;
      r.relative[size_t(y) * width + x] = float(luminance(x, y) / (sum / 49.0) - 1.0);
      ++r.count;
    }
  }
  return r;
}

TEST_P(FlatSurfaceFrameTest, AFlatEvenlyLitSurfaceFacingTheCameraShowsNoPattern) {
  const FlatCase& c = GetParam();
  fs::path scene = fs::path(VELMORA_SHARED_DIR) / "gltf/models/Triangle/glTF/Triangle.gltf";
  if (!c.shared_triangle) {
    testing::GltfPanels file;
    json material = {{"pbrMetallicRoughness", {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}}};
    if (c.textured) {
      material["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", file.add_texture({150, 150, 150, 255})}};
    }
    const glm::quat facing_z = glm::angleAxis(glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    file.add_panel({0.0f, 1.0f, 0.0f}, 2.0f, material, facing_z);
    scene = dir_ / "panel.gltf";
    file.write(scene);
  }
  init_engine();
  repository_.free_camera_mode = true;
  auto& controller = std::get<foundation::FreeFlyCamera>(repository_.camera_components.begin()->second.controller);
  controller.position = c.eye;
  controller.orientation = foundation::look_at_orientation(c.eye, c.target, controller.up);
  ::testing::internal::CaptureStdout();
  scene_manager_.set_pending_scene_path(scene);
  for (int i = 0; i < 6; ++i) run_frame();
  ::testing::internal::GetCapturedStdout();
  vkDeviceWaitIdle(gpu_.getDevice());

  const auto& lit_image = graph_image("Scene Lit");
  const uint32_t width = lit_image.extent.width, height = lit_image.extent.height;
  const auto lit = testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, lit_image));
  const Residuals r = residuals_of(lit, width, height);
  ASSERT_GT(r.count, size_t(width) * height / 10) << "the surface should fill a good part of the view";

  // Light, view and fog change smoothly over the surface, and half floats
  // round to 2^-11 of a value: no pixel stands out by a per cent.
  float largest = 0.0f;
  for (const float v : r.relative) {
    if (!std::isnan(v)) largest = std::max(largest, std::abs(v));
  }
  EXPECT_LT(largest, 1e-2f) << "a pixel stands out from its neighbours";
  // A checker of cells of 1, 2 and 4 pixels: the residuals weighed +1 on its
  // light cells and -1 on its dark ones, in both phases of each axis.
  for (const uint32_t cell : {1u, 2u, 4u}) {
    for (const uint32_t shift : {0u, cell / 2}) {
      double sum = 0.0;
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          const float v = r.relative[size_t(y) * width + x];
          if (std::isnan(v)) continue;
          sum += (((x + shift) / cell + (y + shift) / cell) % 2 == 0 ? 1.0 : -1.0) * v;
        }
      }
      EXPECT_LT(std::abs(sum / double(r.count)), 1e-4) << "a checker of " << cell << " pixel cells, shifted " << shift;
    }
  }
  expect_no_validation_messages();
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, FlatSurfaceFrameTest,
    ::testing::Values(
        // The shared Triangle spans (0, 0, 0), (1, 0, 0) and (0, 1, 0), facing
        // +z; seen from above its top, so that no reflected ray meets the
        // environment's horizon on it.
        FlatCase{"SharedTriangle", true, false, {0.35f, 1.0f, 0.9f}, {0.35f, 0.3f, 0.0f}},
        FlatCase{"Panel", false, false, {0.0f, 1.0f, 3.0f}, {0.0f, 1.0f, 0.0f}},
        FlatCase{"TexturedPanel", false, true, {0.0f, 1.0f, 3.0f}, {0.0f, 1.0f, 0.0f}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace velmora::graphics
