// Whole frames of the default scene (its sun, sky and fog) with light far past
// what a half float holds in cd/m², read back from the engine's own frame:
// emissive panels of rising strength keep rising on screen, a glossy metal
// sphere's glint of the sun shows white without any half-float target
// reaching its largest value, and the shadow of a cube on a grey floor keeps
// the blue-grey of the sky's light in every channel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <optional>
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
using glm::vec3;
using nlohmann::json;

constexpr float kHalfMax = 65504.0f;
// The default sun's travel.
const vec3 kSunTravel = glm::normalize(vec3(0.216f, -0.941f, 0.257f));

json emitting(double strength) {
  json m = {{"pbrMetallicRoughness",
             {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}, {"baseColorFactor", {0.0, 0.0, 0.0, 1.0}}}},
            {"emissiveFactor", {1.0, 1.0, 1.0}}};
  if (strength != 1.0) m["extensions"]["KHR_materials_emissive_strength"] = {{"emissiveStrength", strength}};
  return m;
}

// A glTF file of spheres (each its own mesh and node, with normals), written
// with its buffer beside it.
struct Sphere {
  vec3 centre;
  float radius;
  json material;
};

void write_spheres(const fs::path& path, const std::vector<Sphere>& spheres) {
  constexpr int kSegments = 48, kRings = 24;
  std::vector<unsigned char> bytes;
  const auto put = [&bytes](const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + size);
  };
  // Unit-sphere points: the normals, and the positions once scaled; then u16 indices.
  std::vector<vec3> points;
  for (int ring = 0; ring <= kRings; ++ring) {
    const float theta = float(M_PI) * float(ring) / kRings;
    for (int segment = 0; segment <= kSegments; ++segment) {
      const float phi = 2.0f * float(M_PI) * float(segment) / kSegments;
      points.emplace_back(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
    }
  }
  std::vector<uint16_t> indices;
  for (int ring = 0; ring < kRings; ++ring) {
    for (int segment = 0; segment < kSegments; ++segment) {
      const auto a = static_cast<uint16_t>(ring * (kSegments + 1) + segment);
      const auto b = static_cast<uint16_t>(a + kSegments + 1);
      // Counter-clockwise seen from outside, glTF's front.
      for (const uint16_t i : {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b}) indices.push_back(i);
    }
  }
  json views = json::array(), accessors = json::array(), meshes = json::array(), nodes = json::array();
  for (size_t k = 0; k < spheres.size(); ++k) {
    const float r = spheres[k].radius;
    const size_t offset = bytes.size();
    for (const vec3 p : points) {
      const vec3 position = p * r;
      put(&position, sizeof(position));
    }
    for (const vec3 n : points) put(&n, sizeof(n));
    const size_t index_offset = bytes.size();
    put(indices.data(), indices.size() * sizeof(uint16_t));
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    const size_t vertex_bytes = points.size() * sizeof(vec3);
    const auto first_view = static_cast<int>(views.size());
    views.push_back(json{{"buffer", 0}, {"byteOffset", offset}, {"byteLength", 2 * vertex_bytes}});
    views.push_back(
        json{{"buffer", 0}, {"byteOffset", index_offset}, {"byteLength", indices.size() * sizeof(uint16_t)}});
    const auto first_accessor = static_cast<int>(accessors.size());
    accessors.push_back(json{{"bufferView", first_view},
                             {"componentType", 5126},
                             {"count", points.size()},
                             {"type", "VEC3"},
                             {"min", json::array({-r, -r, -r})},
                             {"max", json::array({r, r, r})}});
    accessors.push_back(json{{"bufferView", first_view},
                             {"byteOffset", vertex_bytes},
                             {"componentType", 5126},
                             {"count", points.size()},
                             {"type", "VEC3"}});
    accessors.push_back(
        json{{"bufferView", first_view + 1}, {"componentType", 5123}, {"count", indices.size()}, {"type", "SCALAR"}});
    const json primitive = {{"attributes", {{"POSITION", first_accessor}, {"NORMAL", first_accessor + 1}}},
                            {"indices", first_accessor + 2},
                            {"material", k}};
    meshes.push_back(json{{"primitives", json::array({primitive})}});
    const vec3 c = spheres[k].centre;
    nodes.push_back(json{{"mesh", k}, {"translation", json::array({c.x, c.y, c.z})}});
  }
  json materials = json::array(), scene_nodes = json::array();
  for (size_t k = 0; k < spheres.size(); ++k) {
    materials.push_back(spheres[k].material);
    scene_nodes.push_back(k);
  }
  const std::string buffer_name = path.stem().string() + ".bin";
  std::ofstream(path.parent_path() / buffer_name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const json gltf = {{"asset", json{{"version", "2.0"}}},
                     {"scene", 0},
                     {"scenes", json::array({json{{"nodes", scene_nodes}}})},
                     {"nodes", nodes},
                     {"meshes", meshes},
                     {"materials", materials},
                     {"accessors", accessors},
                     {"bufferViews", views},
                     {"buffers", json::array({json{{"uri", buffer_name}, {"byteLength", bytes.size()}}})}};
  std::ofstream(path) << gltf.dump(2);
}

class BrightLightFrameTest : public testing::SceneFileFixture {
 protected:
  void configure(foundation::EngineConfig& config) override {
    config.windowedWidth = kWidth;
    config.windowedHeight = kHeight;
    config.enableVulkanRayTracing = false;
  }

  // Imports `file` into the default scene, puts the editor camera at `eye`
  // looking at `target` and renders until the exposure has settled.
  void render(const fs::path& file, vec3 eye, vec3 target) {
    init_engine();
    repository_.free_camera_mode = true;
    auto& camera = repository_.camera_components.begin()->second;
    auto& controller = std::get<foundation::FreeFlyCamera>(camera.controller);
    controller.position = eye;
    controller.orientation = foundation::look_at_orientation(eye, target, controller.up);
    ::testing::internal::CaptureStdout();
    scene_manager_.set_pending_scene_path(file);
    for (int i = 0; i < 12; ++i) run_frame();
    ::testing::internal::GetCapturedStdout();
    vkDeviceWaitIdle(gpu_.getDevice());
    final_ = read("Scene Final");
  }

  std::vector<float> read(const std::string& name) {
    return testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, graph_image(name)));
  }

  // Pixel through which the camera sees a world point.
  glm::ivec2 pixel_of(vec3 world) const {
    const auto& frame = repository_.per_frame_data_buffers->data;
    const glm::vec4 clip = frame.proj * frame.view * glm::vec4(world, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return {static_cast<int>((ndc.x + 1.0f) * 0.5f * kWidth), static_cast<int>((ndc.y + 1.0f) * 0.5f * kHeight)};
  }
  vec3 final_at(glm::ivec2 p) const {
    const size_t i = 4 * (static_cast<size_t>(p.y) * kWidth + p.x);
    return {final_[i], final_[i + 1], final_[i + 2]};
  }
  // The camera's ray through the centre of pixel (x, y).
  std::pair<vec3, vec3> ray(uint32_t x, uint32_t y) const {
    const foundation::PerFrameData& frame = repository_.per_frame_data_buffers->data;
    const glm::vec2 ndc = (glm::vec2(x, y) + 0.5f) / glm::vec2(kWidth, kHeight) * 2.0f - 1.0f;
    const glm::vec4 through = frame.inv_viewProj * glm::vec4(ndc, 0.5f, 1.0f);
    const vec3 eye(frame.inv_view[3]);
    return {eye, glm::normalize(vec3(through) / through.w - eye)};
  }

  static float luminance(vec3 c) { return glm::dot(c, vec3(0.2126f, 0.7152f, 0.0722f)); }

  static constexpr uint32_t kWidth = 240;
  static constexpr uint32_t kHeight = 160;
  std::vector<float> final_;
};

// Emissive strengths 1, 4, 16 and 64 are 1, 4, 16 and 64 times the luminance
// unit: the last two lie past a half float in cd/m². On screen each is
// brighter than the one before, and the first three stay short of white.
TEST_F(BrightLightFrameTest, EmissivePanelsOfRisingStrengthShowRisingBrightness) {
  const double strengths[] = {1.0, 4.0, 16.0, 64.0};
  const vec3 centres[] = {{-1.8f, 0.0f, 0.0f}, {-0.6f, 0.0f, 0.0f}, {0.6f, 0.0f, 0.0f}, {1.8f, 0.0f, 0.0f}};
  testing::GltfPanels file;
  for (int i = 0; i < 4; ++i) file.add_panel(centres[i], 0.4f, emitting(strengths[i]));
  file.write(dir_ / "panels.gltf");
  render(dir_ / "panels.gltf", /*eye=*/{0.0f, 4.0f, 2.0f}, /*target=*/vec3(0.0f));
  ASSERT_EQ(repository_.mesh_draws.size(), 4u) << "every panel should be drawn";

  float previous = 0.0f;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("strength " + std::to_string(strengths[i]));
    const vec3 shown = final_at(pixel_of(centres[i]));
    const float brightest = std::max({shown.r, shown.g, shown.b});
    EXPECT_GT(luminance(shown), previous + 0.01f) << shown.r << ", " << shown.g << ", " << shown.b;
    if (i < 3) {
      EXPECT_LT(brightest, 0.99f) << "short of white";
    }
    previous = luminance(shown);
  }
  expect_no_validation_messages();
}

// A polished, a glossy and a satin metal sphere in the sun: the glint of the
// sun on them is millions of cd/m², yet no half-float target of the frame
// holds its largest value (or anything not finite), and the glint shows white.
TEST_F(BrightLightFrameTest, AMetalSpheresGlintOfTheSunShowsWhiteWithinTheHalfFloats) {
  const auto metal = [](double roughness) {
    return json{
        {"pbrMetallicRoughness",
         {{"metallicFactor", 1.0}, {"roughnessFactor", roughness}, {"baseColorFactor", {0.95, 0.93, 0.88, 1.0}}}}};
  };
  const std::vector<Sphere> spheres = {{{-1.3f, 0.5f, 0.0f}, 0.5f, metal(0.05)},
                                       {{0.0f, 0.5f, 0.0f}, 0.5f, metal(0.12)},
                                       {{1.3f, 0.5f, 0.0f}, 0.5f, metal(0.3)}};
  write_spheres(dir_ / "spheres.gltf", spheres);
  // From the sun's side, so that each sphere shows its glint.
  const vec3 eye =
      vec3(0.0f, 0.5f, 0.0f) - 4.0f * glm::normalize(vec3(kSunTravel.x, 0.0f, kSunTravel.z)) + vec3(0.0f, 1.5f, 0.0f);
  render(dir_ / "spheres.gltf", eye, vec3(0.0f, 0.5f, 0.0f));
  ASSERT_EQ(repository_.mesh_draws.size(), 3u);

  size_t checked = 0;
  for (const auto& [handle, edge] : engine_.frame_graph().edges) {
    const auto* image = dynamic_cast<const foundation::ImageInstance*>(edge->resource.get());
    if (image == nullptr) continue;
    const VkFormat format = image->image_template.format;
    if (format != VK_FORMAT_R16G16B16A16_SFLOAT && format != VK_FORMAT_R16_SFLOAT) continue;
    if (image->image_template.image_type == foundation::ImageType::Cubemap) continue;
    SCOPED_TRACE(image->name);
    const std::vector<float> values = read(image->name);
    size_t bad = 0;
    float largest = 0.0f;
    for (const float v : values) {
      bad += std::isfinite(v) && std::abs(v) < kHalfMax ? 0 : 1;
      if (std::isfinite(v)) largest = std::max(largest, std::abs(v));
    }
    EXPECT_EQ(bad, 0u) << "largest finite value " << largest;
    ++checked;
  }
  EXPECT_GE(checked, 10u) << "the G-buffer, the scene's targets, the fog volumes and the average";

  // Each sphere's brightest pixel is its glint.
  for (const Sphere& sphere : spheres) {
    const glm::ivec2 centre = pixel_of(sphere.centre);
    const glm::ivec2 edge = pixel_of(sphere.centre + vec3(0.0f, sphere.radius, 0.0f));
    const int reach = std::abs(edge.y - centre.y);
    ASSERT_GT(reach, 5) << "the sphere should be some pixels across";
    vec3 brightest(0.0f);
    for (int y = centre.y - reach; y <= centre.y + reach; ++y) {
      for (int x = centre.x - reach; x <= centre.x + reach; ++x) {
        if (x < 0 || y < 0 || x >= int(kWidth) || y >= int(kHeight)) continue;
        const vec3 c = final_at({x, y});
        if (luminance(c) > luminance(brightest)) brightest = c;
      }
    }
    EXPECT_GT(std::min({brightest.r, brightest.g, brightest.b}), 0.95f)
        << "glint " << brightest.r << ", " << brightest.g << ", " << brightest.b;
  }
  expect_no_validation_messages();
}

// A cube of side 2 floating 4 over a grey floor casts a shadow that the sky's
// light alone fills, some three stops below the sunlit floor. Pixels are classified by casting their rays against the
// two shapes and then towards the sun; well inside the shadow (0.15 from its
// edge) the floor keeps every channel, blue above green above red as the sky
// is blue, and stays a grey rather than one saturated primary.
TEST_F(BrightLightFrameTest, AGreyFloorInACubesShadowKeepsTheBlueGreyOfTheSkyInEveryChannel) {
  constexpr float kHalf = 1.0f;
  const vec3 cube_low(-kHalf, 4.0f, -kHalf), cube_high(kHalf, 4.0f + 2.0f * kHalf, kHalf);
  const vec3 cube_centre = (cube_low + cube_high) * 0.5f;
  const json grey = {{"pbrMetallicRoughness",
                      {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}, {"baseColorFactor", {0.5, 0.5, 0.5, 1.0}}}}};
  testing::GltfPanels file;
  file.add_panel(vec3(0.0f), 12.0f, grey);
  // The cube's six faces, each a panel turned from +y to face outwards.
  const vec3 axes[] = {{1, 0, 0}, {0, 0, 1}};
  file.add_panel(cube_centre + vec3(0, kHalf, 0), kHalf, grey);
  file.add_panel(cube_centre - vec3(0, kHalf, 0), kHalf, grey, glm::angleAxis(float(M_PI), axes[0]));
  for (const float sign : {1.0f, -1.0f}) {
    file.add_panel(cube_centre + sign * vec3(0, 0, kHalf), kHalf, grey,
                   glm::angleAxis(sign * float(M_PI) / 2.0f, axes[0]));
    file.add_panel(cube_centre + sign * vec3(kHalf, 0, 0), kHalf, grey,
                   glm::angleAxis(-sign * float(M_PI) / 2.0f, axes[1]));
  }
  file.write(dir_ / "floor.gltf");
  // The shadow falls along the sun's travel, about (1.2, 1.4) across from the cube.
  const vec3 shadow_centre =
      vec3(cube_centre.x, 0.0f, cube_centre.z) - cube_centre.y / kSunTravel.y * vec3(kSunTravel.x, 0.0f, kSunTravel.z);
  // Looking down at it from below the cube, which stays out of view: the
  // frame is mostly sunlit floor, which the exposure settles on.
  render(dir_ / "floor.gltf", shadow_centre + vec3(0.0f, 2.5f, 2.5f), shadow_centre);

  const auto hits_cube = [&](vec3 origin, vec3 direction) {
    float enter = 0.0f, leave = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
      float t0 = (cube_low[axis] - origin[axis]) / direction[axis];
      float t1 = (cube_high[axis] - origin[axis]) / direction[axis];
      if (t0 > t1) std::swap(t0, t1);
      enter = std::max(enter, t0);
      leave = std::min(leave, t1);
    }
    return enter <= leave;
  };
  const auto in_shadow = [&](vec3 p) { return hits_cube(p, -kSunTravel); };
  vec3 shadowed_sum(0.0f), sunlit_sum(0.0f);
  size_t shadowed = 0, sunlit = 0, dead = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const auto [eye, direction] = ray(x, y);
      if (direction.y >= 0.0f || hits_cube(eye, direction)) continue;
      const vec3 p = eye - eye.y / direction.y * direction;
      if (std::abs(p.x) > 10.0f || std::abs(p.z) > 10.0f) continue;
      int covered = 0;
      for (const vec3 offset :
           {vec3(0.0f), vec3(0.15f, 0, 0), vec3(-0.15f, 0, 0), vec3(0, 0, 0.15f), vec3(0, 0, -0.15f)})
        covered += in_shadow(p + offset) ? 1 : 0;
      const vec3 c = final_at({int(x), int(y)});
      if (covered == 5) {
        ++shadowed;
        shadowed_sum += c;
        dead += std::min({c.r, c.g, c.b}) > 0.0f ? 0 : 1;
      } else if (covered == 0) {
        ++sunlit;
        sunlit_sum += c;
      }
    }
  }
  ASSERT_GT(shadowed, 200u) << "the shadow should fill part of the frame";
  ASSERT_GT(sunlit, 200u);
  EXPECT_EQ(dead, 0u) << "shadowed floor pixels with a channel cut to zero";
  const vec3 shadow = shadowed_sum / float(shadowed);
  const vec3 lit = sunlit_sum / float(sunlit);
  SCOPED_TRACE("shadow " + std::to_string(shadow.r) + ", " + std::to_string(shadow.g) + ", " +
               std::to_string(shadow.b) + "; sunlit " + std::to_string(lit.r) + ", " + std::to_string(lit.g) + ", " +
               std::to_string(lit.b));
  EXPECT_GT(shadow.r, 0.02f);
  EXPECT_GE(shadow.b, shadow.g);
  EXPECT_GE(shadow.g, shadow.r);
  EXPECT_GT(shadow.r, 0.4f * shadow.b) << "a blue-grey, not a saturated blue";
  EXPECT_GT(luminance(lit), luminance(shadow) + 0.1f) << "the sun should light the rest of the floor";
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora::graphics
