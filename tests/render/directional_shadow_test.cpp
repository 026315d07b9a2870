// The default sun's shadow through the engine's own frame: its light fit for
// the editor camera (near 0.1, far 1000) spreads the 8192 texels of the map
// over kilometres, and a 0.3 m cube standing on a floor must still shadow the
// floor at its foot, with no acne on the faces the sun lights. The scene is
// the shared Box twice, as a floor and as the cube; every pixel is classified
// by casting its ray into those two boxes, and the sun's visibility at it is
// the ratio of "Scene Lit" with shadows on to shadows off, under the sun
// alone in clear air.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <glm/glm.hpp>
#include <optional>

#include "foundation/camera_component.hpp"
#include "support/read_back.hpp"
#include "support/render_engine_fixture.hpp"
#include "support/shadow_visibility.hpp"
#include "support/write_image.hpp"

namespace velmora::graphics {
namespace {

constexpr float kCubeSide = 0.3f;
constexpr float kFloorSide = 40.0f;
// The default sun's travel.
const glm::vec3 kSunTravel = glm::normalize(glm::vec3(0.216f, -0.941f, 0.257f));

struct Hit {
  enum class Surface { Floor, CubeTop, CubeSide } surface;
  glm::vec3 position;
  glm::vec3 normal;
};

// Nearest hit of the ray with the cube [-s/2, s/2] x [0, s] x [-s/2, s/2] or the floor y = 0.
std::optional<Hit> cast(glm::vec3 origin, glm::vec3 direction) {
  const glm::vec3 lo(-kCubeSide / 2.0f, 0.0f, -kCubeSide / 2.0f), hi(kCubeSide / 2.0f, kCubeSide, kCubeSide / 2.0f);
  float enter = 0.0f, leave = INFINITY;
  int enter_axis = -1;
  for (int axis = 0; axis < 3; ++axis) {
    float t0 = (lo[axis] - origin[axis]) / direction[axis], t1 = (hi[axis] - origin[axis]) / direction[axis];
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > enter) enter = t0, enter_axis = axis;
    leave = std::min(leave, t1);
  }
  if (enter_axis >= 0 && enter <= leave) {
    glm::vec3 normal(0.0f);
    normal[enter_axis] = direction[enter_axis] < 0.0f ? 1.0f : -1.0f;
    return Hit{enter_axis == 1 ? Hit::Surface::CubeTop : Hit::Surface::CubeSide, origin + enter * direction, normal};
  }
  if (direction.y >= 0.0f) return std::nullopt;
  return Hit{Hit::Surface::Floor, origin - origin.y / direction.y * direction, {0.0f, 1.0f, 0.0f}};
}

// Distance of p from the nearest edge of the cube face it lies on.
float distance_from_face_edge(const Hit& hit) {
  float distance = INFINITY;
  for (int axis = 0; axis < 3; ++axis) {
    if (hit.normal[axis] != 0.0f) continue;
    const float lo = axis == 1 ? 0.0f : -kCubeSide / 2.0f, hi = axis == 1 ? kCubeSide : kCubeSide / 2.0f;
    distance = std::min({distance, hit.position[axis] - lo, hi - hit.position[axis]});
  }
  return distance;
}

class DirectionalShadowTest : public testing::RenderEngineFixture {
 protected:
  void configure(foundation::EngineConfig& config) override {
    config.windowedWidth = kWidth;
    config.windowedHeight = kHeight;
    config.enableVulkanRayTracing = false;
  }

  // The two boxes, the editor camera near the cube, the sun alone, no fog.
  void build_scene() {
    init_engine();
    repository_.free_camera_mode = true;
    const std::filesystem::path box = std::filesystem::path(VELMORA_SHARED_DIR) / "gltf/models/Box/glTF/Box.gltf";
    ::testing::internal::CaptureStdout();
    // The box's mesh spans -0.5 to 0.5 on every axis.
    place(box, glm::vec3(0.0f, -kFloorSide / 2.0f, 0.0f), kFloorSide);
    cube_ = place(box, glm::vec3(0.0f, kCubeSide / 2.0f, 0.0f), kCubeSide);
    ::testing::internal::GetCapturedStdout();

    auto& camera = repository_.camera_components.begin()->second;
    auto& controller = std::get<foundation::FreeFlyCamera>(camera.controller);
    controller.position = glm::vec3(0.75f, 0.45f, -0.55f);
    controller.orientation =
        foundation::look_at_orientation(controller.position, glm::vec3(0.05f, 0.05f, 0.0f), glm::vec3(0, 1, 0));

    foundation::RenderConfig& config = engine_.config();
    config.lighting.shading_mode = 1;  // directional lights only
    config.lighting.ibl_mode = 3;      // no image-based light
    config.volumetric.density_modifier = 0.0f;
  }

  // The file's root nodes, placed; returns the first.
  foundation::Entity place(const std::filesystem::path& file, glm::vec3 position, float scale) {
    const auto first = static_cast<foundation::Entity>(repository_.node_components.size());
    scene_manager_.set_pending_scene_path(file);
    run_frame();
    std::optional<foundation::Entity> placed;
    for (auto& [entity, node] : repository_.node_components) {
      if (entity < first || node.parent != 0) continue;
      auto& transform = foundation::Repository::get_component(repository_.transform_components, entity);
      transform.position = position;
      transform.scale = scale;
      transform.is_dirty = true;
      if (!placed) placed = entity;
    }
    return placed.value_or(first);
  }

  // Moves the cube by `offset` along the floor.
  void move_cube(glm::vec3 offset) {
    cube_offset_ = offset;
    auto& transform = foundation::Repository::get_component(repository_.transform_components, cube_);
    transform.position = glm::vec3(0.0f, kCubeSide / 2.0f, 0.0f) + offset;
    transform.is_dirty = true;
  }

  std::vector<float> scene_lit(int shadow_mode) {
    engine_.config().lighting.shadow_mode = shadow_mode;
    for (int i = 0; i < 3; ++i) run_frame();
    // The exposure differs between the two: compare the luminance it stands for.
    return read_luminance("Scene Lit");
  }

  // The surface seen through the centre of pixel (x, y), placed as if the cube stood at the origin.
  std::optional<Hit> surface_at(uint32_t x, uint32_t y) const {
    const testing::PixelRay ray = testing::pixel_ray(repository_.per_frame_data_buffers->data, x, y, kWidth, kHeight);
    return cast(ray.origin - cube_offset_, ray.direction);
  }

  static constexpr uint32_t kWidth = 320;
  static constexpr uint32_t kHeight = 240;
  foundation::Entity cube_ = 0;
  glm::vec3 cube_offset_{0.0f};
};

// A texel of the map covers 0.18 by 0.32 m here, about the cube's size, so
// how much of its foot lies in shadow depends on where the texel grid falls
// across it: the cube stands at four places a quarter of a texel apart, and
// its foot is in shadow on the whole.
TEST_F(DirectionalShadowTest, ASmallCubeShadowsTheFloorAtItsFootAndItsSunlitFacesHaveNoAcne) {
  build_scene();
  const glm::vec3 offsets[] = {{0.0f, 0.0f, 0.0f}, {0.045f, 0.0f, 0.08f}, {0.09f, 0.0f, 0.16f}, {0.135f, 0.0f, 0.24f}};
  int foot = 0;
  float foot_visibility = 0.0f;
  for (const glm::vec3& offset : offsets) {
    SCOPED_TRACE(::testing::Message() << "cube moved by " << offset.x << ", " << offset.z);
    move_cube(offset);
    const std::vector<float> shadowed = scene_lit(0);
    const std::vector<float> unshadowed = scene_lit(1);
    ASSERT_EQ(shadowed.size(), size_t{kWidth} * kHeight * 4);

    int foot_here = 0, lit_face = 0, open_floor = 0;
    float darkest_lit_face = 1.0f, darkest_open_floor = 1.0f;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const auto hit = surface_at(x, y);
        if (!hit) continue;
        // The box's material is red: the ratio of the brightest channels.
        const auto visibility_at = testing::shadow_visibility(shadowed, unshadowed, size_t{y} * kWidth + x);
        if (!visibility_at) continue;
        const float visibility = *visibility_at;
        const glm::vec3 p = hit->position;
        const bool towards_sun = glm::dot(hit->normal, -kSunTravel) > 0.2f;
        if (hit->surface == Hit::Surface::Floor) {
          // Beside the face turned away from the sun (+x), within the cube's
          // geometric shadow, which reaches 0.3 * 0.216 / 0.941 = 0.069 m out.
          if (p.x > kCubeSide / 2.0f + 0.005f && p.x < kCubeSide / 2.0f + 0.04f && std::abs(p.z) < 0.1f) {
            ++foot_here;
            foot_visibility += visibility;
          }
          // Floor well away from the cube and its shadow.
          if (glm::length(glm::vec2(p.x, p.z)) > 1.5f) {
            ++open_floor;
            darkest_open_floor = std::min(darkest_open_floor, visibility);
          }
        } else if (towards_sun && distance_from_face_edge(*hit) > 0.005f) {  // a pixel off the edges
          ++lit_face;
          darkest_lit_face = std::min(darkest_lit_face, visibility);
        }
      }
    }
    ASSERT_GT(foot_here, 20) << "the floor at the cube's foot should be in view";
    ASSERT_GT(lit_face, 200) << "the cube's sunlit faces should be in view";
    ASSERT_GT(open_floor, 200) << "open floor should be in view";
    EXPECT_GE(darkest_lit_face, 0.99f) << "acne on a sunlit face";
    EXPECT_GE(darkest_open_floor, 0.99f) << "acne on the open floor";
    foot += foot_here;
  }
  EXPECT_LT(foot_visibility / float(foot), 0.85f) << "the floor at the cube's foot should be in its shadow";
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora::graphics
