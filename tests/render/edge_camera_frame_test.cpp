// Cameras that glTF allows at the edges of their ranges (an orthographic near
// plane at the eye or a far plane 1e10 times its near one, no far plane in
// front of a near plane far out, a far plane 1e8 and more times the near one,
// a field of view near 0 or pi), each looking at a small red box, or moving
// over a grid of them, through the engine's own frames. The boxes cover the
// pixels that glTF's own projection of the camera puts them on, they are drawn
// red (in front of the blue plates some stand before), the sky at a pixel is
// the environment in the camera's ray there, and no render target holds a NaN
// or an infinity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/luminance_unit.hpp"
#include "graphics/gpu/image_decoding.hpp"
#include "support/animated_chain_file.hpp"
#include "support/gltf_box.hpp"
#include "support/gltf_camera_projection.hpp"
#include "support/read_back.hpp"
#include "support/scene_file_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora::graphics {
namespace {

using nlohmann::json;

struct EdgeCamera {
  const char* label;
  json camera;
  double box_distance;  // of the box's centre from the eye, along the view axis
  glm::dvec3 box_size;  // along the camera's right, up and backward axes
  bool named = false;   // whether the import has a word to say of the camera
  // Where not 0, a blue plate stands this far behind each box, wider than it:
  // the box must be drawn in front of it.
  double plate_behind = 0.0;
};

void PrintTo(const EdgeCamera& c, std::ostream* os) { *os << c.label; }

json perspective(json values) { return {{"type", "perspective"}, {"perspective", values}}; }
json orthographic(json values) { return {{"type", "orthographic"}, {"orthographic", values}}; }

const EdgeCamera kEdgeCameras[] = {
    {"OrthographicNearAtTheEye",
     orthographic({{"xmag", 2}, {"ymag", 1.5}, {"znear", 0}, {"zfar", 50}}),
     10.0,
     {1.2, 0.8, 0.6}},
    // Linear depth: surfaces 10 m apart near the eye under a far plane 1e10 times as far.
    {"OrthographicDeepFarPlane",
     orthographic({{"xmag", 2}, {"ymag", 1.5}, {"znear", 0.1}, {"zfar", 1e9}}),
     50.0,
     {0.8, 0.8, 0.8},
     false,
     10.0},
    {"OrthographicMirroredShallow",
     orthographic({{"xmag", -3}, {"ymag", 0.5}, {"znear", 0}, {"zfar", 0.001}}),
     0.0005,
     {1.5, 0.3, 0.0006}},
    {"NoFarNearATenth", perspective({{"yfov", 0.8}, {"znear", 0.1}}), 5.0, {1.0, 0.7, 0.6}, true},
    {"NoFarNear500", perspective({{"yfov", 0.8}, {"znear", 500}}), 1500.0, {400, 300, 200}, true},
    {"NoFarNear2000", perspective({{"yfov", 0.8}, {"znear", 2000}}), 6000.0, {1500, 1000, 800}, true},
    {"NoFarJustBeyondTheNearPlane", perspective({{"yfov", 0.8}, {"znear", 500}}), 700.0, {200, 150, 100}, true},
    {"FarJustBeyondTheNearPlane", perspective({{"yfov", 0.8}, {"znear", 1}, {"zfar", 100}}), 1.5, {0.4, 0.3, 0.2}},
    {"FarRatio1e8", perspective({{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 1e7}}), 5.0, {1.0, 0.7, 0.6}},
    {"FarRatio1e9", perspective({{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 1e8}}), 5.0, {1.0, 0.7, 0.6}},
    // Half-way to a far plane 1e8 times as deep as the near one.
    {"FarRatio1e8BoxHalfWayOut", perspective({{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 1e7}}), 5e6, {1e6, 7e5, 6e5}},
    {"FarRatio1e11", perspective({{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 1e10}}), 5.0, {1.0, 0.7, 0.6}, true},
    // Wider views (to the largest float below pi, which the import tests
    // build) need boxes so wide that float coordinates lose their depth.
    {"FieldOfViewNearPi", perspective({{"yfov", 3.1}, {"znear", 1e-6}, {"zfar", 1e30}}), 10.0, {250, 190, 5}, true},
    // Narrower views are not drawn right at such distances by float positions
    // alone: 1e-6 radians spans 8 ulps of a float coordinate.
    {"NarrowFieldOfViewNoFarFarOut", perspective({{"yfov", 1e-4}, {"znear", 1e6}}), 4e6, {120, 100, 50}, true},
};

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr float kFrameTime = 0.1f;
// The camera's node: turned and moved, so that nothing lines up with an axis.
const glm::dvec3 kEye(2.0, 1.5, 6.0);
const glm::dquat kTurn =
    glm::angleAxis(glm::radians(25.0), glm::dvec3(0, 1, 0)) * glm::angleAxis(glm::radians(-8.0), glm::dvec3(1, 0, 0));

struct Ray {
  glm::dvec3 origin, direction;
};

// The ray through framebuffer point (x, y) (y down), from glTF's matrices.
Ray gltf_ray(const glm::dmat4& inverse_view_proj, double x, double y) {
  const glm::dvec2 ndc(2.0 * x / kWidth - 1.0, 1.0 - 2.0 * y / kHeight);
  const glm::dvec4 near = inverse_view_proj * glm::dvec4(ndc, -1.0, 1.0);
  const glm::dvec4 mid = inverse_view_proj * glm::dvec4(ndc, 0.0, 1.0);
  const glm::dvec3 origin = glm::dvec3(near) / near.w;
  return {origin, glm::normalize(glm::dvec3(mid) / mid.w - origin)};
}

bool hits(const Ray& ray, const glm::dvec3& low, const glm::dvec3& high) {
  double enter = 0.0, leave = 1e300;
  for (int axis = 0; axis < 3; ++axis) {
    const double a = (low[axis] - ray.origin[axis]) / ray.direction[axis];
    const double b = (high[axis] - ray.origin[axis]) / ray.direction[axis];
    enter = std::max(enter, std::min(a, b));
    leave = std::min(leave, std::max(a, b));
  }
  return enter <= leave;
}

// The panorama as the engine's cube holds it: the top row is +y and a
// direction d lies at u = 0.5 + atan2(dz, dx) / 2 pi; bilinear, wrapping in u.
glm::dvec3 panorama(const HdrImageData& image, const glm::dvec3& d) {
  const double pi = 3.141592653589793;
  const glm::dvec3 n = glm::normalize(d);
  const double u = 0.5 + std::atan2(n.z, n.x) / (2.0 * pi);
  const double v = std::acos(std::clamp(n.y, -1.0, 1.0)) / pi;
  const double fx = u * image.width - 0.5, fy = std::clamp(v * image.height - 0.5, 0.0, image.height - 1.0);
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double ax = fx - x0, ay = fy - y0;
  const auto texel = [&image](int x, int y) {
    x = (x % static_cast<int>(image.width) + static_cast<int>(image.width)) % static_cast<int>(image.width);
    y = std::min(y, static_cast<int>(image.height) - 1);
    const float* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
    return glm::dvec3(p[0], p[1], p[2]);
  };
  return glm::mix(glm::mix(texel(x0, y0), texel(x0 + 1, y0), ax),
                  glm::mix(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), ax), ay);
}

bool is_float_format(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R16_SFLOAT:
    case VK_FORMAT_R16G16_SFLOAT:
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_R32G32_SFLOAT:
    case VK_FORMAT_R32G32B32A32_SFLOAT: return true;
    default: return false;
  }
}

// Still: one box, the camera at rest. Moving: the camera's node slides
// sideways under an animation over a grid of 25 boxes, each frame checked
// against the camera's pose at that frame's time.
enum class Motion { Still, Moving };

class EdgeCameraFrameTest : public testing::SceneFileFixture,
                            public ::testing::WithParamInterface<std::tuple<EdgeCamera, Motion>> {
 protected:
  void configure(foundation::EngineConfig& config) override {
    config.windowedWidth = kWidth;
    config.windowedHeight = kHeight;
    config.enableVulkanRayTracing = false;
  }

  // Every float target of the frame graph, read back: none may hold a NaN or an infinity.
  void expect_finite_targets() {
    vkDeviceWaitIdle(gpu_.getDevice());
    int checked = 0;
    for (const auto& [handle, edge] : engine_.frame_graph().edges) {
      const auto* image = dynamic_cast<const foundation::ImageInstance*>(edge->resource.get());
      if (image == nullptr || !is_float_format(image->image_template.format)) continue;
      if (image->image_template.texture_type != foundation::TextureType::Color) continue;
      const VkFormat format = image->image_template.format;
      const auto bytes = testing::read_back_image(recording_, *allocator_, *image);  // cubes: their face 0
      size_t bad = 0;
      if (format == VK_FORMAT_R32_SFLOAT || format == VK_FORMAT_R32G32_SFLOAT ||
          format == VK_FORMAT_R32G32B32A32_SFLOAT) {
        const auto* values = reinterpret_cast<const float*>(bytes.data());
        for (size_t i = 0; i < bytes.size() / 4; ++i) bad += std::isfinite(values[i]) ? 0 : 1;
      } else {
        for (const float v : testing::floats_of_half_texels(bytes)) bad += std::isfinite(v) ? 0 : 1;
      }
      EXPECT_EQ(bad, 0u) << image->name << " holds " << bad << " values that are not finite";
      ++checked;
    }
    EXPECT_GE(checked, 10) << "the frame's float targets";
  }
};

// A box in the camera's frame: its centre's offset from the eye (right, up,
// along the view axis) and its sides along the camera's axes.
struct PlacedBox {
  glm::dmat4 world_to_box;
  json node;
};

PlacedBox place_box(const glm::dvec3& offset, const glm::dvec3& size) {
  const glm::dvec3 low(testing::kBoxLow), high(testing::kBoxHigh);
  const glm::dvec3 centre = kEye + kTurn * glm::dvec3(offset.x, offset.y, -offset.z);
  const glm::dvec3 scale = size / (high - low);
  const glm::dvec3 translation = centre - kTurn * (scale * (low + high) * 0.5);
  const glm::dmat4 box_to_world =
      glm::scale(glm::translate(glm::dmat4(1.0), translation) * glm::mat4_cast(kTurn), scale);
  return {glm::inverse(box_to_world),
          {{"mesh", 0},
           {"translation", {translation.x, translation.y, translation.z}},
           {"rotation", {kTurn.x, kTurn.y, kTurn.z, kTurn.w}},
           {"scale", {scale.x, scale.y, scale.z}}}};
}

TEST_P(EdgeCameraFrameTest, TheBoxesAndTheSkyAreDrawnWhereGltfsProjectionPutsThem) {
  const auto& [c, motion] = GetParam();
  const bool moving = motion == Motion::Moving;
  // Half the view's width and height at the boxes' depth.
  const glm::dmat4 projection = testing::gltf_camera_projection(c.camera, static_cast<double>(kWidth) / kHeight);
  const bool perspective = c.camera["type"] == "perspective";
  const glm::dvec2 half_view =
      glm::dvec2(1.0 / projection[0][0], 1.0 / projection[1][1]) * std::abs(perspective ? c.box_distance : 1.0);

  std::vector<PlacedBox> boxes, plates;
  const auto add_box = [&](const glm::dvec3& offset, const glm::dvec3& size) {
    boxes.push_back(place_box(offset, size));
    if (c.plate_behind == 0.0) return;
    const glm::dvec3 plate_size(1.75 * size.x, 1.75 * size.y, 0.1 * size.z);
    plates.push_back(place_box(offset + glm::dvec3(0.0, 0.0, c.plate_behind), plate_size));
    plates.back().node["mesh"] = 1;
  };
  if (!moving) {
    add_box({0.1 * c.box_size.x, 0.05 * c.box_size.x, c.box_distance}, c.box_size);
  } else {
    for (int j = -2; j <= 2; ++j) {
      for (int i = -2; i <= 2; ++i) {
        const glm::dvec2 at = glm::dvec2(i, j) * 0.35 * half_view;
        add_box({at.x, at.y, c.box_distance}, c.box_size * glm::dvec3(0.3, 0.3, 1.0));
      }
    }
  }
  // The camera slides a fifth of the view's width to the right over a second.
  const glm::dvec3 slide = kTurn * glm::dvec3(moving ? 0.2 * half_view.x : 0.0, 0.0, 0.0);
  json nodes = {{{"camera", 0}, {"rotation", {kTurn.x, kTurn.y, kTurn.z, kTurn.w}}}};
  for (const PlacedBox& b : boxes) nodes.push_back(b.node);
  for (const PlacedBox& b : plates) nodes.push_back(b.node);
  const auto matte = [](double r, double g, double b) {
    return json{{"pbrMetallicRoughness",
                 {{"baseColorFactor", {r, g, b, 1.0}}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}}};
  };
  testing::AnimatedChain chain = testing::animated_chain(
      nodes, 0, {0.0f, 1.0f}, {glm::vec3(kEye), glm::vec3(kEye + slide)}, {},
      {{"cameras", {c.camera}}, {"materials", {matte(0.8, 0.02, 0.02), matte(0.02, 0.02, 0.8)}}});
  // The plates: the box's mesh in blue.
  json plate_mesh = chain.document["meshes"][0];
  plate_mesh["primitives"][0]["material"] = 1;
  chain.document["meshes"].push_back(plate_mesh);
  chain.write(dir_ / "edge.gltf");

  init_engine();
  engine_.config().skybox.sky_mode = 1;  // the environment panorama, so that a sky pixel names its direction

  ::testing::internal::CaptureStdout();
  scene_manager_.set_pending_scene_path(dir_ / "edge.gltf");
  run_frame(kFrameTime);
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  EXPECT_EQ(output.find("Camera 0 ") != std::string::npos, c.named) << output;
  ASSERT_EQ(repository_.mesh_draws.size(), boxes.size() + plates.size());
  ASSERT_EQ(repository_.animation_components.size(), 1u);
  const foundation::AnimationComponent& animation = repository_.animation_components.begin()->second;
  const HdrImageData environment =
      load_hdr_image(std::filesystem::path(VELMORA_SOURCE_DIR) / "assets" / "san_giuseppe_bridge_4k_environment.hdr");

  for (int frame = 1; frame <= 3; ++frame) {
    run_frame(kFrameTime);
    const double t = animation.translation.current_time;
    const std::string at = " in frame " + std::to_string(frame) + " at " + std::to_string(t) + " s";
    // glTF's view of the camera at this frame's time: its node's inverse.
    const json posed = chain.at(t)["nodes"][0]["translation"];
    const glm::dvec3 eye(posed[0].get<double>(), posed[1].get<double>(), posed[2].get<double>());
    if (moving) {
      EXPECT_GT(glm::length(eye - kEye), 0.0) << "the camera should be moving" << at;
    }
    const glm::dmat4 view = glm::inverse(glm::translate(glm::dmat4(1.0), eye) * glm::mat4_cast(kTurn));
    const glm::dmat4 inverse_view_proj = glm::inverse(projection * view);
    const auto any_hit = [](const std::vector<PlacedBox>& placed, const Ray& ray) {
      for (const PlacedBox& b : placed) {
        if (hits({glm::dvec3(b.world_to_box * glm::dvec4(ray.origin, 1.0)),
                  glm::dvec3(b.world_to_box * glm::dvec4(ray.direction, 0.0))},
                 glm::dvec3(testing::kBoxLow), glm::dvec3(testing::kBoxHigh)))
          return true;
      }
      return false;
    };

    const std::vector<float> lit = read_luminance("Scene Lit");
    const std::vector<float> sky = read_luminance("Scene Skybox");
    ASSERT_EQ(lit.size(), size_t{kWidth} * kHeight * 4);
    int covered = 0, wrong = 0, sky_checked = 0, sky_wrong = 0;
    std::vector<float> redness;
    std::string first_wrong;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // Pixels an outline crosses may go either way.
        int corner_hits = 0, box_corner_hits = 0;
        for (const double dy : {0.0, 1.0}) {
          for (const double dx : {0.0, 1.0}) {
            const Ray ray = gltf_ray(inverse_view_proj, x + dx, y + dy);
            const bool on_box = any_hit(boxes, ray);
            box_corner_hits += on_box;
            corner_hits += on_box || any_hit(plates, ray);
          }
        }
        const size_t i = (size_t{y} * kWidth + x) * 4;
        const bool drawn = lit[i + 3] > 0.5f;
        if (corner_hits == 4) {
          ++covered;
          if (!drawn) ++wrong;
          // The boxes stand in front of the plates.
          const float sum = lit[i] + lit[i + 1] + lit[i + 2];
          if (drawn && box_corner_hits == 4) redness.push_back(sum > 0.0f ? lit[i] / sum : 0.0f);
        } else if (corner_hits == 0) {
          if (drawn) ++wrong;
          if (drawn || (x % 23 != 5 || y % 17 != 3)) continue;
          // The sky in the camera's own ray through the pixel's centre.
          const glm::dvec3 expected = static_cast<double>(foundation::kLuminanceUnit) *
                                      panorama(environment, gltf_ray(inverse_view_proj, x + 0.5, y + 0.5).direction);
          ++sky_checked;
          for (int k = 0; k < 3; ++k) {
            if (!(std::abs(sky[i + k] - expected[k]) <= 0.04 * expected[k] + 1.0)) {
              ++sky_wrong;
              if (first_wrong.empty()) {
                first_wrong = "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(k) +
                              ": " + std::to_string(sky[i + k]) + " for " + std::to_string(expected[k]);
              }
              break;
            }
          }
        }
      }
    }
    EXPECT_GT(covered, 12) << "the boxes should be in view" << at;
    EXPECT_GT(redness.size(), 12u) << "the boxes should be in view" << at;
    EXPECT_EQ(wrong, 0) << "pixels drawn otherwise than glTF's projection puts the boxes, of " << covered << at;
    // Kilometres of the engine's fog rightly hide a far box's colour.
    if (c.box_distance < 100.0 && !redness.empty()) {
      std::sort(redness.begin(), redness.end());
      EXPECT_GT(redness[redness.size() / 2], 0.6f) << "the boxes should be drawn red" << at;
    }
    EXPECT_GT(sky_checked, 4) << at;
    EXPECT_EQ(sky_wrong, 0) << "of " << sky_checked << " sky pixels; the first: " << first_wrong << at;
  }
  expect_finite_targets();
  expect_no_validation_messages();
}

INSTANTIATE_TEST_SUITE_P(Cameras, EdgeCameraFrameTest,
                         ::testing::Combine(::testing::ValuesIn(kEdgeCameras),
                                            ::testing::Values(Motion::Still, Motion::Moving)),
                         [](const ::testing::TestParamInfo<std::tuple<EdgeCamera, Motion>>& param) {
                           return std::string(std::get<0>(param.param).label) +
                                  (std::get<1>(param.param) == Motion::Still ? "" : "MovingOverMany");
                         });

}  // namespace
}  // namespace velmora::graphics
