// A box between the default point light and a floor, through the engine's own
// frame with ray-traced shadows: after the box is moved in the editor or by
// an animation, the floor is shadowed where the box is now and lit where it
// was; after its material is switched to MASK with an alpha that cuts it all
// out, it shadows nothing. Every floor pixel is classified by whether its ray
// towards the light passes through the box, cast on the CPU; the light's
// visibility there is the ratio of "Scene Lit" with shadows on to shadows off,
// under the point light alone, in clear air, taken relative to the open floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <glm/glm.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/camera_component.hpp"
#include "support/gltf_box.hpp"
#include "support/read_back.hpp"
#include "support/scene_file_fixture.hpp"
#include "support/shadow_visibility.hpp"
#include "support/vulkan_hook.hpp"
#include "support/write_image.hpp"

namespace velmora::graphics {
namespace {

using nlohmann::json;

// The default point light.
constexpr glm::vec3 kPointLight{0.0f, 6.0f, 0.0f};
constexpr float kFloorHalf = 8.0f;
constexpr float kBoxScale = 2.5f;
// Where the box's centre stands before and after it is moved.
constexpr glm::vec3 kStart{2.0f, 2.8f, 0.0f};
constexpr glm::vec3 kMoved{-2.0f, 2.8f, 0.0f};
// Rays this close to the box's faces are left out of the classification.
constexpr float kMargin = 0.08f;

// The node translation that puts the box's centre at `centre`.
glm::vec3 box_translation(glm::vec3 centre) {
  return centre - kBoxScale * 0.5f * (testing::kBoxLow + testing::kBoxHigh);
}

struct Box {
  glm::vec3 low, high;
};

Box box_at(glm::vec3 centre) {
  const glm::vec3 t = box_translation(centre);
  return {t + kBoxScale * testing::kBoxLow, t + kBoxScale * testing::kBoxHigh};
}

// Whether the segment from `from` to `to` passes through the box grown by `grow` on every side.
bool crosses(glm::vec3 from, glm::vec3 to, const Box& box, float grow) {
  const glm::vec3 d = to - from;
  float enter = 0.0f, leave = 1.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float low = box.low[axis] - grow, high = box.high[axis] + grow;
    if (std::abs(d[axis]) < 1e-9f) {
      if (from[axis] < low || from[axis] > high) return false;
      continue;
    }
    float a = (low - from[axis]) / d[axis], b = (high - from[axis]) / d[axis];
    if (a > b) std::swap(a, b);
    enter = std::max(enter, a);
    leave = std::min(leave, b);
  }
  return enter <= leave;
}

enum class Light { Shadowed, Lit, Unclear };

Light towards_light(glm::vec3 p, const std::optional<Box>& box) {
  if (!box || !crosses(p, kPointLight, *box, kMargin)) return Light::Lit;
  return crosses(p, kPointLight, *box, -kMargin) ? Light::Shadowed : Light::Unclear;
}

// The floor (a square at y = 0 facing +y) and the box as meshes 0 and 1,
// each with a grey diffuse material of its own.
void write_scene(const std::filesystem::path& path) {
  testing::GltfBox scene = testing::gltf_box(/*with_normals=*/true);
  const auto add = [&](const auto& values, const char* type, int component_type) {
    const size_t offset = scene.bytes.size(), length = values.size() * sizeof(values[0]);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(values.data());
    scene.bytes.insert(scene.bytes.end(), begin, begin + length);
    scene.buffer_views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}});
    scene.accessors.push_back({{"bufferView", scene.buffer_views.size() - 1},
                               {"componentType", component_type},
                               {"count", values.size()},
                               {"type", type}});
    return scene.accessors.size() - 1;
  };
  const float h = kFloorHalf;
  const std::vector<glm::vec3> positions = {{-h, 0.0f, -h}, {-h, 0.0f, h}, {h, 0.0f, h}, {h, 0.0f, -h}};
  const std::vector<glm::vec3> normals(4, glm::vec3(0.0f, 1.0f, 0.0f));
  const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
  json floor_attributes = {{"POSITION", add(positions, "VEC3", 5126)}};
  scene.accessors.back()["min"] = {-h, 0.0f, -h};
  scene.accessors.back()["max"] = {h, 0.0f, h};
  floor_attributes["NORMAL"] = add(normals, "VEC3", 5126);
  json floor = {{"attributes", floor_attributes}, {"indices", add(indices, "SCALAR", 5125)}, {"material", 0}};
  json box = scene.primitive;
  box["material"] = 1;

  const json grey = {{"pbrMetallicRoughness",
                      {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}, {"baseColorFactor", {0.5, 0.5, 0.5, 1.0}}}}};
  const glm::vec3 t = box_translation(kStart);
  const json file = {
      {"asset", {{"version", "2.0"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0, 1}}}}},
      {"nodes",
       {{{"name", "Floor"}, {"mesh", 0}},
        {{"name", "Box"},
         {"mesh", 1},
         {"translation", {t.x, t.y, t.z}},
         {"scale", {kBoxScale, kBoxScale, kBoxScale}}}}},
      {"meshes", {{{"primitives", {floor}}}, {{"primitives", {box}}}}},
      {"materials", {grey, grey}},
      {"accessors", scene.accessors},
      {"bufferViews", scene.buffer_views},
      {"buffers", {{{"uri", "scene.bin"}, {"byteLength", scene.bytes.size()}}}},
  };
  std::ofstream(path.parent_path() / "scene.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(scene.bytes.data()), static_cast<std::streamsize>(scene.bytes.size()));
  std::ofstream(path) << file.dump();
}

// Counts the top-level builds and lets every build through.
struct TopLevelBuilds {
  static inline PFN_vkCmdBuildAccelerationStructuresKHR original = nullptr;
  static inline int count = 0;

  static VKAPI_ATTR void VKAPI_CALL build(VkCommandBuffer cmd, uint32_t infos_count,
                                          const VkAccelerationStructureBuildGeometryInfoKHR* infos,
                                          const VkAccelerationStructureBuildRangeInfoKHR* const* ranges) {
    for (uint32_t i = 0; i < infos_count; ++i) count += infos[i].type == VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    original(cmd, infos_count, infos, ranges);
  }
};

enum class Change { MovedInTheEditor, MovedByAnAnimation, SwitchedToMask };

void PrintTo(Change change, std::ostream* out) {
  *out << (change == Change::MovedInTheEditor     ? "MovedInTheEditor"
           : change == Change::MovedByAnAnimation ? "MovedByAnAnimation"
                                                  : "SwitchedToMask");
}

class TracedShadowFollowsSceneTest : public testing::SceneFileFixture, public ::testing::WithParamInterface<Change> {
 protected:
  void configure(foundation::EngineConfig& config) override {
    config.windowedWidth = kWidth;
    config.windowedHeight = kHeight;
    config.enableVulkanRayTracing = true;
  }

  void build_scene() {
    write_scene(dir_ / "scene.gltf");
    init_engine();
    repository_.free_camera_mode = true;
    auto& camera = repository_.camera_components.begin()->second;
    auto& controller = std::get<foundation::FreeFlyCamera>(camera.controller);
    controller.position = glm::vec3(0.0f, 10.0f, 8.0f);
    controller.orientation = foundation::look_at_orientation(controller.position, glm::vec3(0.0f), controller.up);

    foundation::RenderConfig& config = engine_.config();
    config.lighting.shading_mode = 2;  // point lights: shadowed by rays
    config.lighting.ibl_mode = 3;      // no image-based light
    config.volumetric.density_modifier = 0.0f;
    ::testing::internal::CaptureStdout();
    scene_manager_.set_pending_scene_path(dir_ / "scene.gltf");
    for (int i = 0; i < 3; ++i) run_frame();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(repository_.mesh_draws.size(), 2u) << "the floor and the box should be drawn";
    ASSERT_TRUE(repository_.tlas) << "the scene's structure should be built";
    for (const auto& [entity, node] : repository_.node_components) {
      if (node.name == "Box") box_ = entity;
    }
    ASSERT_NE(box_, foundation::no_entity);
  }

  foundation::Material& box_material() {
    const auto& mesh = repository_.meshes.at(repository_.mesh_components.find(box_)->mesh);
    return repository_.materials.at(mesh.surfaces.at(0).material);
  }

  std::vector<float> scene_lit(int shadow_mode) {
    engine_.config().lighting.shadow_mode = shadow_mode;
    for (int i = 0; i < 2; ++i) run_frame();
    vkDeviceWaitIdle(gpu_.getDevice());
    return testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, graph_image("Scene Lit")));
  }

  // The floor point the ray through the centre of pixel (x, y) meets, unless
  // the ray passes near the box at either of its places on the way.
  std::optional<glm::vec3> floor_at(uint32_t x, uint32_t y) const {
    const testing::PixelRay ray = testing::pixel_ray(repository_.per_frame_data_buffers->data, x, y, kWidth, kHeight);
    const auto p = testing::floor_hit(ray, kFloorHalf);
    if (!p) return std::nullopt;
    for (const glm::vec3 centre : {kStart, kMoved}) {
      if (crosses(ray.origin, *p, box_at(centre), 0.2f)) return std::nullopt;
    }
    return p;
  }

  // Renders with shadows on and off; the floor must be in shadow where its
  // ray to the light passes through `box` (none: nowhere), and lit where the
  // box cast its shadow from `was`, its former place.
  void expect_shadow_of(const std::optional<Box>& box, const std::optional<Box>& was) {
    const std::vector<float> shadowed = scene_lit(0);
    const std::vector<float> unshadowed = scene_lit(1);
    ASSERT_EQ(shadowed.size(), size_t{kWidth} * kHeight * 4);

    struct Where {
      Light now;
      bool under_was;
    };
    const auto floor = testing::classified_visibility<Where>(
        shadowed, unshadowed, kWidth, kHeight,
        [&](uint32_t x, uint32_t y) -> std::optional<Where> {
          const auto p = floor_at(x, y);
          if (!p) return std::nullopt;
          return Where{towards_light(*p, box), towards_light(*p, was) == Light::Shadowed};
        },
        [](const Where& where) { return where.now == Light::Lit && !where.under_was; });
    ASSERT_GT(floor.open_pixels, 200u) << "open floor should be in view";
    ASSERT_GT(floor.open_median, 0.0f);

    int shadowed_count = 0, uncovered_count = 0;
    float brightest_shadowed = 0.0f, darkest_uncovered = INFINITY;
    for (const auto& [where, visibility] : floor.pixels) {
      if (where.now == Light::Shadowed) {
        ++shadowed_count;
        brightest_shadowed = std::max(brightest_shadowed, visibility);
      } else if (where.now == Light::Lit && where.under_was) {
        ++uncovered_count;
        darkest_uncovered = std::min(darkest_uncovered, visibility);
      }
    }
    if (box) {
      ASSERT_GT(shadowed_count, 200) << "floor in the box's shadow should be in view";
      EXPECT_LE(brightest_shadowed, 0.05f) << "the floor should be shadowed where the box is";
    }
    if (was) {
      ASSERT_GT(uncovered_count, 200) << "floor under the box's former place should be in view";
      EXPECT_GE(darkest_uncovered, 0.95f) << "the floor should be lit where the box no longer is";
    }
    expect_no_validation_messages();
  }

  static constexpr uint32_t kWidth = 320;
  static constexpr uint32_t kHeight = 240;
  foundation::Entity box_ = foundation::no_entity;
};

TEST_P(TracedShadowFollowsSceneTest, TheFloorIsShadowedWhereTheBoxIsNow) {
  build_scene();
  if (HasFatalFailure()) return;
  const Box start = box_at(kStart);
  {
    // Frames in which the scene does not change build nothing.
    testing::ScopedVulkanHook<PFN_vkCmdBuildAccelerationStructuresKHR> hook(vkCmdBuildAccelerationStructuresKHR,
                                                                            &TopLevelBuilds::build);
    TopLevelBuilds::original = hook.original();
    TopLevelBuilds::count = 0;
    expect_shadow_of(start, std::nullopt);  // the shadow of the first build
    EXPECT_EQ(TopLevelBuilds::count, 0) << "the structure was built again in frames that changed nothing";
  }
  if (HasFatalFailure()) return;

  auto& transform = *repository_.transform_components.find(box_);
  std::optional<Box> now = box_at(kMoved);
  switch (GetParam()) {
    case Change::MovedInTheEditor:
      transform.position = box_translation(kMoved);
      transform.is_dirty = true;
      break;
    case Change::MovedByAnAnimation: {
      // Two frames' time from the start to the moved place, held there.
      foundation::AnimationComponent animation;
      animation.loop = false;
      for (const auto& [time, centre] : {std::pair{0.0f, kStart}, {0.032f, kMoved}}) {
        foundation::TranslationKeyframe key;
        key.time = time;
        key.value = box_translation(centre);
        animation.translation.keys.push_back(key);
      }
      repository_.animation_components.emplace(box_, animation);
      break;
    }
    case Change::SwitchedToMask: {
      // An alpha of 0 under a cut-off of 0.5: nothing of the box is there.
      foundation::Material& material = box_material();
      material.config.constants.alpha_cutoff = 0.5f;
      material.config.constants.albedo_factor[3] = 0.0f;
      material.is_dirty = true;
      now.reset();
      break;
    }
  }
  expect_shadow_of(now, start);
}

INSTANTIATE_TEST_SUITE_P(Changes, TracedShadowFollowsSceneTest,
                         ::testing::Values(Change::MovedInTheEditor, Change::MovedByAnAnimation,
                                           Change::SwitchedToMask),
                         [](const ::testing::TestParamInfo<Change>& param) {
                           std::ostringstream name;
                           PrintTo(param.param, &name);
                           return name.str();
                         });

}  // namespace
}  // namespace velmora::graphics
