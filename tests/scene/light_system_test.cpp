/*
 * Runs LightSystem against the GPU fixture and checks what update() leaves in two places: the
 * record vectors in repository_ and the mapped storage buffers that mirror them. Tests make lights
 * through the factory or put components straight into the repository, call init() once, then call
 * update() and compare. init() also stores the camera matrices in the per-frame data, which the
 * directional shadow fit depends on, so it has to come before update(). Expected values are worked
 * out by separate matrix products or compared byte for byte with the records.
 */
#include "application/scene/light_system.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <variant>

#include "application/scene/camera_projection.hpp"
#include "support/scene_gpu_fixture.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

// Shared by init() and camera_inv_view_proj(), so the stored projection and the stored inverse
// describe the same camera. The 1.5 is repeated as the last argument of update().
const glm::mat4 kCameraProj = projection_matrix(PerspectiveProjection{1.2217f, 1.0f, 0.1f, 1000.0f}, 1.5f);

// Maps clip-space corners back to world space. The result is homogeneous, so callers must divide
// by w. The up vector is +y, so eye and target must not lie on one vertical line, where lookAtRH
// has no sideways axis to build.
glm::mat4 camera_inv_view_proj(const glm::vec3& eye, const glm::vec3& target) {
  return glm::inverse(kCameraProj * glm::lookAtRH(eye, target, glm::vec3(0, 1, 0)));
}

// Compares per component with an absolute tolerance. The default suits unit vectors; for world
// positions near 100 neighbouring floats are already about 7.6e-6 apart, so those callers pass
// 1e-4.
void expect_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// What a directional light's shadow matrices must do, whichever way they are
// fitted: the view is a rigid turn and move looking along the light (towards
// the light is +z in view space), the projection is orthographic, and every
// corner of the camera's frustum lands inside the shadow volume, filling most
// of the map across.
void expect_shadow_matrices_hold_the_frustum(const LightViewProj& m, const glm::vec3& towards_light,
                                             const glm::mat4& camera_inv_view_proj) {
  // The upper 3x3 part drops the translation, leaving the turn whose columns are tested below.
  const glm::mat3 turn(m.view);
  for (int i = 0; i < 3; ++i) {
    // Columns of length 1 at right angles to each other rule out scale and shear in the view.
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(glm::dot(turn[i], turn[j]), i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
  }
  // A mirrored view has orthonormal columns too, but its determinant is -1, so the loop above
  // cannot tell it apart.
  EXPECT_NEAR(glm::determinant(turn), 1.0f, 1e-5f);
  expect_near(turn * glm::normalize(towards_light), glm::vec3(0, 0, 1));
  // With this bottom row clip w stays 1, which is why the corner loop below does no division after
  // the projection.
  EXPECT_EQ(glm::row(m.proj, 3), glm::vec4(0, 0, 0, 1));

  // The limits start inside out, so the first corner replaces both.
  glm::vec3 lo(1e30f);
  glm::vec3 hi(-1e30f);
  for (float x : {-1.0f, 1.0f}) {
    for (float y : {-1.0f, 1.0f}) {
      // Clip depth runs from 0 to 1 here, not from -1 to 1, so the near and far corners are at z =
      // 0 and z = 1.
      for (float z : {0.0f, 1.0f}) {
        const glm::vec4 world = camera_inv_view_proj * glm::vec4(x, y, z, 1.0f);
        // The division by w has to happen before the light's matrices are applied: the inverse of
        // a perspective projection gives corners whose w is not 1.
        const glm::vec4 clip = m.proj * m.view * (world / world.w);
        lo = glm::min(lo, glm::vec3(clip));
        hi = glm::max(hi, glm::vec3(clip));
      }
    }
  }
  // These bounds have no tolerance, so a fit needs some margin: a corner placed exactly on the
  // border may land a rounding step outside.
  EXPECT_GE(lo.x, -1.0f);
  EXPECT_GE(lo.y, -1.0f);
  EXPECT_GE(lo.z, 0.0f);
  EXPECT_LE(hi.x, 1.0f);
  EXPECT_LE(hi.y, 1.0f);
  EXPECT_LE(hi.z, 1.0f);
  // The map is 2 units wide in clip space, so 1.5 asks the frustum to cover more than three
  // quarters of it in x and in y. Without this, a hugely oversized volume would pass the checks
  // above.
  EXPECT_GT(hi.x - lo.x, 1.5f);
  EXPECT_GT(hi.y - lo.y, 1.5f);
}

// Holds the system under test plus short factories whose fixed values the tests rely on.
class LightSystemTest : public testing::SceneGpuFixture {
 protected:
  // Stores the camera first, then hands the system raw pointers to fixture members, which must
  // stay alive until cleanup(). The flag is set last, so an init() that throws is not followed by
  // cleanup().
  void init() {
    repository_.per_frame_data_buffers->data.proj = kCameraProj;
    repository_.per_frame_data_buffers->data.inv_viewProj = camera_inv_view_proj({7, 1.8f, -7}, {0, 0, 0});
    system_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
    initialised_ = true;
  }
  void update() { system_.update(0.016f, UserInput{}, 1.5f); }
  void release_systems() override {
    if (initialised_) system_.cleanup();
  }

  // Swallows whatever make prints to stdout and passes on its result, so make must return a value.
  // GoogleTest allows one stdout capture at a time, so calls must not be nested.
  template <typename F>
  auto quietly(F&& make) {
    ::testing::internal::CaptureStdout();
    auto result = make();
    ::testing::internal::GetCapturedStdout();
    return result;
  }
  // Takes the direction in which the light travels; the GPU record holds the opposite vector,
  // pointing towards the light.
  Entity directional(glm::vec3 direction) {
    return quietly([&] { return factory_.create_directional_light(glm::vec3(1.0f), 3.0f, direction); });
  }
  Entity point(glm::vec3 position, float range = 10.0f) {
    return quietly([&] { return factory_.create_point_light(glm::vec3(0.5f), 2.0f, position, range); });
  }
  // Colour, intensity, range and cone angles all differ from each other, so a record with two
  // fields swapped is noticed. The angles are in radians and reach the record as cosines.
  Entity spot(glm::vec3 direction, glm::vec3 position = glm::vec3(0.0f)) {
    return quietly(
        [&] { return factory_.create_spot_light(glm::vec3(1, 0, 0), 7.0f, direction, position, 12.0f, 0.3f, 0.5f); });
  }
  // Returns a reference into the repository, so tests can edit the live component between updates.
  LightComponent& light(Entity entity) { return Repository::get_component(repository_.light_components, entity); }
  const LightBuffers& buffers() { return *repository_.light_buffers; }

  LightSystem system_;
  bool initialised_ = false;
};

TEST_F(LightSystemTest, CreatesTheFourHostVisibleBuffersSizedByTheLimits) {
  init();
  struct Expected {
    const std::shared_ptr<BufferInstance>* buffer;
    const char* name;
    uint64_t size;
  };
  // The sizes follow from the limits and record sizes: 2 directional lights of 32 bytes make 64,
  // 256 point lights of 32 make 8192, 256 spot lights of 64 make 16384, and 196864 bytes hold 1538
  // view and projection pairs of 128 bytes.
  const Expected expected[] = {
      {&buffers().dir_light_buffer, "Directional Light Storage Buffer", 64},
      {&buffers().point_light_buffer, "Point Light Storage Buffer", 8192},
      {&buffers().spot_light_buffer, "Spot Light Storage Buffer", 16384},
      {&buffers().view_proj_matrices, "View Proj Light Storage Buffer", 196864},
  };
  for (const Expected& e : expected) {
    ASSERT_TRUE(*e.buffer) << e.name;
    const BufferTemplate& t = (*e.buffer)->buffer_template;
    EXPECT_EQ(t.name, e.name);
    EXPECT_EQ(t.size, e.size) << e.name;
    EXPECT_EQ(t.usage, VkBufferUsageFlags{VK_BUFFER_USAGE_STORAGE_BUFFER_BIT}) << e.name;
    EXPECT_EQ(t.memory_usage, MemoryUsage::Auto);
    EXPECT_EQ(t.allocation_flags, AllocationCreateFlags{ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT});
    EXPECT_EQ(t.required_flags,
              VkMemoryPropertyFlags{VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT});
    EXPECT_EQ(t.create_flags, 0u);
  }
}

// The scene manager's default lights: one directional, one point.
TEST_F(LightSystemTest, DefaultSceneRecordsReachTheBuffersByteForByte) {
  const Entity sun = quietly([&] {
    return factory_.create_directional_light(glm::vec3(1.0f, 0.957f, 0.917f), 100000.0f,
                                             glm::vec3(0.216f, -0.941f, 0.257f));
  });
  const Entity lamp =
      quietly([&] { return factory_.create_point_light(glm::vec3(1.0f), 5.0f, glm::vec3(0.0f, 6.0f, 0.0f), 100.0f); });
  EXPECT_EQ(repository_.light_view_projections.size(), 7u);  // the factory's placeholders
  init();
  update();

  const TransformComponent& sun_transform = Repository::get_component(repository_.transform_components, sun);
  // Recomputed from the stored rotation, not from the vector given to the factory, because the
  // byte comparison below needs the same floats to the last bit. Forward is -z, and the minus sign
  // turns it towards the light.
  const glm::vec3 direction = -glm::normalize(sun_transform.rotation * glm::vec3(0, 0, -1));

  const std::vector<GpuDirectionalLight> dir = {{glm::vec3(1.0f, 0.957f, 0.917f), 100000.0f, direction, 0}};
  const std::vector<GpuPointLight> points = {{glm::vec3(1.0f), 5.0f, glm::vec3(0.0f, 6.0f, 0.0f), 100.0f}};
  ASSERT_EQ(repository_.directional_lights.size(), 1u);
  ASSERT_EQ(repository_.point_lights.size(), 1u);
  EXPECT_TRUE(repository_.spot_lights.empty());
  // The seven placeholders are gone: update() rebuilds the list, and the directional light is the
  // one that gets an entry.
  ASSERT_EQ(repository_.light_view_projections.size(), 1u);
  EXPECT_EQ(std::get<DirectionalLight>(light(sun).properties).light_view_projection, 0u);
  EXPECT_FALSE(light(sun).is_dirty);
  EXPECT_FALSE(light(lamp).is_dirty);
  // The sign of the direction: towards the light, that is against (0.216, -0.941, 0.257).
  expect_near(direction, -glm::normalize(glm::vec3(0.216f, -0.941f, 0.257f)));

  // One record fills 32 of the 64 bytes; the size argument extends the expected bytes to the whole
  // buffer, so the unused tail is compared as well.
  EXPECT_EQ(read_mapped(*buffers().dir_light_buffer, 64), bytes_of(dir, 64));
  EXPECT_EQ(read_mapped(*buffers().point_light_buffer, 8192), bytes_of(points, 8192));
  EXPECT_EQ(read_mapped(*buffers().spot_light_buffer, 16384), bytes_of(std::vector<GpuSpotLight>{}, 16384));
  const std::vector<std::byte> stored = read_mapped(*buffers().view_proj_matrices, 196864);
  LightViewProj matrices;
  // The matrices are checked by their properties and not byte for byte, which leaves the way of
  // fitting free to change.
  std::memcpy(&matrices, stored.data(), sizeof(matrices));
  expect_shadow_matrices_hold_the_frustum(matrices, direction, repository_.per_frame_data_buffers->data.inv_viewProj);
  // Everything after the first 128-byte pair must be zero.
  EXPECT_EQ(std::vector<std::byte>(stored.begin() + sizeof(LightViewProj), stored.end()),
            std::vector<std::byte>(stored.size() - sizeof(LightViewProj)));
}

TEST_F(LightSystemTest, SpotPointsAlongTheForwardVectorAndDirectionalAgainstIt) {
  const glm::vec3 d = glm::vec3(1.0f, -2.0f, 0.5f);
  const Entity sun = directional(d);
  const Entity cone = spot(d, glm::vec3(4, 5, 6));
  init();
  update();
  ASSERT_EQ(repository_.spot_lights.size(), 1u);
  // Both lights get the same d, which is not of unit length, so this pair of checks covers the
  // opposite signs and the normalisation.
  expect_near(repository_.spot_lights[0].direction, glm::normalize(d));
  expect_near(repository_.directional_lights[0].direction, -glm::normalize(d));

  const GpuSpotLight& record = repository_.spot_lights[0];
  EXPECT_EQ(record.color, glm::vec3(1, 0, 0));
  EXPECT_EQ(record.intensity, 7.0f);
  EXPECT_EQ(record.position, glm::vec3(4, 5, 6));
  EXPECT_EQ(record.range, 12.0f);
  EXPECT_FLOAT_EQ(record.inner_cone_cos, std::cos(0.3f));
  EXPECT_FLOAT_EQ(record.outer_cone_cos, std::cos(0.5f));
  EXPECT_EQ(read_mapped(*buffers().spot_light_buffer, 64), bytes_of(repository_.spot_lights));
  // The spot light's placeholder index is left alone.
  EXPECT_EQ(std::get<SpotLight>(light(cone).properties).light_view_projection, 1u);
  EXPECT_EQ(std::get<DirectionalLight>(light(sun).properties).light_view_projection, 0u);
}

// The node's matrix, translation after rotation after scale, as glTF composes a
// node; the expected world placements below are products of these matrices, not
// of the transform composition the system uses.
glm::mat4 node_matrix(const glm::vec3& translation, const glm::quat& rotation, float scale) {
  return glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(rotation) *
         glm::scale(glm::mat4(1.0f), glm::vec3(scale));
}

// Lights two levels below a moved, turned and scaled chain: each shines from
// where the chain puts it, along the chain's turn.
TEST_F(LightSystemTest, LightsUnderMovedAndTurnedParentsUseTheirWorldTransform) {
  const glm::vec3 grand_position(100, 0, -20);
  const glm::quat grand_rotation = glm::angleAxis(0.7f, glm::normalize(glm::vec3(0, 1, 0.3f)));
  const float grand_scale = 2.0f;
  const glm::vec3 parent_position(1, 5, 2);
  const glm::quat parent_rotation = glm::angleAxis(-1.1f, glm::vec3(1, 0, 0));
  const Entity grand =
      quietly([&] { return factory_.create_entity("grand", grand_position, grand_rotation, grand_scale).first; });
  const Entity parent =
      quietly([&] { return factory_.create_entity("parent", parent_position, parent_rotation, 1.0f).first; });
  factory_.link_entity_to_parent(grand, 0);
  factory_.link_entity_to_parent(parent, grand);
  const glm::vec3 local_direction = glm::normalize(glm::vec3(0.2f, -1.0f, 0.4f));
  const Entity sun = directional(local_direction);
  const Entity lamp = point(glm::vec3(1, 2, 3));
  const Entity cone = spot(local_direction, glm::vec3(-3, 0, 1));
  for (const Entity light : {sun, lamp, cone}) factory_.link_entity_to_parent(light, parent);
  init();
  update();

  const glm::mat4 chain =
      node_matrix(grand_position, grand_rotation, grand_scale) * node_matrix(parent_position, parent_rotation, 1.0f);
  // Normalising removes the scale of 2. The scale is uniform, so it does not bend the direction.
  const glm::vec3 world_direction = glm::normalize(glm::mat3(chain) * local_direction);
  ASSERT_EQ(repository_.directional_lights.size(), 1u);
  ASSERT_EQ(repository_.point_lights.size(), 1u);
  ASSERT_EQ(repository_.spot_lights.size(), 1u);
  expect_near(repository_.directional_lights[0].direction, -world_direction);
  // The 1 in w lets the chain's translation act on the position, and the grandparent's scale
  // stretches the offset too.
  expect_near(repository_.point_lights[0].position, glm::vec3(chain * glm::vec4(1, 2, 3, 1)), 1e-4f);
  expect_near(repository_.spot_lights[0].position, glm::vec3(chain * glm::vec4(-3, 0, 1, 1)), 1e-4f);
  expect_near(repository_.spot_lights[0].direction, world_direction);
  // The shadow view looks along the world direction: it maps the travel direction onto -z.
  expect_near(glm::mat3(repository_.light_view_projections[0].view) * world_direction, glm::vec3(0, 0, -1));
  EXPECT_EQ(read_mapped(*buffers().point_light_buffer, 32), bytes_of(repository_.point_lights));

  // Turning the parent turns the light with it on the next update.
  Repository::get_component(repository_.transform_components, parent).rotation = glm::identity<glm::quat>();
  // No light is marked dirty here, so world transforms must be followed even for lights whose flag
  // is already clear.
  update();
  const glm::mat4 unturned = node_matrix(grand_position, grand_rotation, grand_scale) *
                             node_matrix(parent_position, glm::identity<glm::quat>(), 1.0f);
  expect_near(repository_.directional_lights[0].direction, -glm::normalize(glm::mat3(unturned) * local_direction));
  expect_near(repository_.point_lights[0].position, glm::vec3(unturned * glm::vec4(1, 2, 3, 1)), 1e-4f);
}

TEST_F(LightSystemTest, DirectionalLightsTakeConsecutiveIndicesInMapOrderAndEditsShowNextUpdate) {
  // The point light made between the two directional ones must not use up an index: they get 0 and
  // 1.
  const Entity first = directional(glm::vec3(0, -1, 0.2f));
  point(glm::vec3(0.0f));
  const Entity second = directional(glm::vec3(1, -1, 0));
  init();
  update();
  ASSERT_EQ(repository_.directional_lights.size(), 2u);
  EXPECT_EQ(repository_.directional_lights[0].view_projection, 0u);
  EXPECT_EQ(repository_.directional_lights[1].view_projection, 1u);
  EXPECT_EQ(std::get<DirectionalLight>(light(second).properties).light_view_projection, 1u);
  EXPECT_EQ(read_mapped(*buffers().dir_light_buffer, 64), bytes_of(repository_.directional_lights));
  // Two pairs of 128 bytes each, in the same order as the indices stored in the records.
  EXPECT_EQ(read_mapped(*buffers().view_proj_matrices, 256), bytes_of(repository_.light_view_projections));

  light(first).color = glm::vec3(0.25f);
  light(first).is_dirty = true;
  update();
  EXPECT_EQ(repository_.directional_lights[0].color, glm::vec3(0.25f));
  EXPECT_FALSE(light(first).is_dirty);
}

TEST_F(LightSystemTest, MovingTheCameraRefitsTheShadowMatrices) {
  directional(glm::vec3(0.3f, -1.0f, 0.1f));
  init();
  update();
  // Copied by value, since the next update() rewrites the list.
  const LightViewProj before = repository_.light_view_projections.at(0);
  // Only the camera changes; the light's flag is clear after the first update, so the fit cannot
  // be skipped on the strength of that flag.
  repository_.per_frame_data_buffers->data.inv_viewProj = camera_inv_view_proj({20, 3, 5}, {0, 0, 0});
  update();
  const LightViewProj after = repository_.light_view_projections.at(0);
  EXPECT_NE(before.view, after.view);
  EXPECT_NE(before.proj, after.proj);
}

TEST_F(LightSystemTest, MoreLightsThanTheLimitsKeepTheLimits) {
  std::vector<Entity> suns, lamps, cones;
  for (int i = 0; i < 3; ++i) suns.push_back(directional(glm::vec3(0.1f * i, -1, 0)));
  // Each lamp's x equals its creation number, so a last record at x = 255 shows that lamps 0 to
  // 255 were kept and lamp 256 was dropped. The cones do the same with y.
  for (int i = 0; i < 257; ++i) lamps.push_back(point(glm::vec3(float(i), 0, 0)));
  for (int i = 0; i < 257; ++i) cones.push_back(spot(glm::vec3(0, -1, 0), glm::vec3(0, float(i), 0)));
  init();
  update();

  ASSERT_EQ(repository_.directional_lights.size(), 2u);
  ASSERT_EQ(repository_.point_lights.size(), 256u);
  ASSERT_EQ(repository_.spot_lights.size(), 256u);
  EXPECT_EQ(repository_.light_view_projections.size(), 2u);
  // The first lights in map order are kept; the ones past the limit are left as they were.
  EXPECT_EQ(repository_.point_lights.back().position, glm::vec3(255, 0, 0));
  EXPECT_EQ(repository_.spot_lights.back().position, glm::vec3(0, 255, 0));
  EXPECT_TRUE(light(suns.back()).is_dirty);
  EXPECT_TRUE(light(lamps.back()).is_dirty);
  EXPECT_TRUE(light(cones.back()).is_dirty);
  // Index 255 is the last lamp within the limit, so its flag is cleared while that of the next one
  // stays set.
  EXPECT_FALSE(light(lamps[255]).is_dirty);

  EXPECT_EQ(read_mapped(*buffers().dir_light_buffer, 64), bytes_of(repository_.directional_lights));
  EXPECT_EQ(read_mapped(*buffers().point_light_buffer, 8192), bytes_of(repository_.point_lights));
  EXPECT_EQ(read_mapped(*buffers().spot_light_buffer, 16384), bytes_of(repository_.spot_lights));
}

TEST_F(LightSystemTest, RecordsPastTheLiveOnesAreZeroed) {
  point(glm::vec3(1, 1, 1));
  init();
  // Filled after init() with a non-zero pattern, so zeros found later must have been written by
  // update(). The block is as long as the largest buffer, because each copy below takes its own
  // buffer's full size from it.
  const std::vector<std::byte> stale(196864, std::byte{0xAB});
  for (const auto* buffer : {&buffers().dir_light_buffer, &buffers().point_light_buffer, &buffers().spot_light_buffer,
                             &buffers().view_proj_matrices}) {
    (*buffer)->copy_to_mapped(gpu_.getAllocator(), stale.data(), (*buffer)->buffer_template.size);
  }
  update();
  // The record takes the first 32 bytes and the other 8160 must be zero.
  EXPECT_EQ(read_mapped(*buffers().point_light_buffer, 8192), bytes_of(repository_.point_lights, 8192));
  EXPECT_EQ(read_mapped(*buffers().dir_light_buffer, 64), std::vector<std::byte>(64));
  EXPECT_EQ(read_mapped(*buffers().spot_light_buffer, 16384), std::vector<std::byte>(16384));
  // A point light adds no shadow matrices, so this buffer is cleared entirely.
  EXPECT_EQ(read_mapped(*buffers().view_proj_matrices, 196864), std::vector<std::byte>(196864));
}

TEST_F(LightSystemTest, LightWithoutTransformRaisesComponentNotFound) {
  init();
  const Entity orphan = 77;  // a light without a transform
  repository_.light_components.emplace(orphan,
                                       LightComponent{true, LightType::Point, glm::vec3(1), 1.0f, PointLight{}});
  EXPECT_THROW(
      {
        try {
          update();
        } catch (const std::runtime_error& e) {
          // The message is checked here and the exception thrown on, so that EXPECT_THROW can
          // still check its type.
          EXPECT_STREQ(e.what(), "Component not found");
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(LightSystemTest, PropertiesOfAnotherKindThanTheTypeRaiseBadVariantAccess) {
  const Entity lamp = point(glm::vec3(0.0f));
  // The properties still hold a PointLight, so reading them as the type says raises the exception.
  light(lamp).type = LightType::Spot;
  init();
  EXPECT_THROW(update(), std::bad_variant_access);
}

TEST_F(LightSystemTest, UnknownLightTypeIsSkippedAndKeepsItsFlag) {
  const Entity odd = point(glm::vec3(0.0f));
  // A value outside the known kinds must be passed over without an exception; the valid light
  // added next shows that the loop carries on after it.
  light(odd).type = static_cast<LightType>(7);
  point(glm::vec3(2.0f));
  init();
  update();
  EXPECT_EQ(repository_.point_lights.size(), 1u);
  EXPECT_TRUE(light(odd).is_dirty);
}

}  // namespace
}  // namespace velmora::application
