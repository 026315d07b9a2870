// Shadow rays through the scene's top-level structure: none before the first
// build, the occluder's shadow once built, and the rebuilt structure (the old
// one destroyed) followed from the next record on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <optional>
#include <vector>

#include "application/scene/ray_tracing_system.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "lighting/lighting_fixture.hpp"

namespace velmora {
namespace {

using foundation::Entity;

constexpr VkBufferUsageFlags kGeometryUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                              VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

// A triangle between the plane (z = 1) and the light, casting a shadow on part of the image.
constexpr glm::vec3 kOccluder[3] = {{-0.5f, -0.5f, 2.5f}, {0.5f, -0.5f, 2.5f}, {0.0f, 0.6f, 2.5f}};
constexpr glm::vec3 kLight{0.0f, 0.0f, 3.5f};

// Barycentric distance of a ray's crossing from the triangle's edges: positive
// inside, negative outside; nothing when the segment misses the triangle's plane.
std::optional<float> crossing_margin(glm::vec3 origin, glm::vec3 target, glm::vec3 offset) {
  const glm::vec3 a = kOccluder[0] + offset, b = kOccluder[1] + offset, c = kOccluder[2] + offset;
  const glm::vec3 direction = target - origin;
  const glm::vec3 e1 = b - a, e2 = c - a;
  const glm::vec3 q = glm::cross(direction, e2);
  const float det = glm::dot(e1, q);
  if (std::abs(det) < 1e-8f) return std::nullopt;
  const glm::vec3 s = origin - a;
  const float u = glm::dot(s, q) / det;
  const glm::vec3 r = glm::cross(s, e1);
  const float v = glm::dot(direction, r) / det;
  const float t = glm::dot(e2, r) / det;
  if (t <= 0.0f || t >= 1.0f) return std::nullopt;
  return std::min({u, v, 1.0f - u - v});
}

class LightingRayQuery : public testing::LightingFixture {
 protected:
  void SetUp() override {
    LightingFixture::SetUp();
    if (gpu_.getDevice() == VK_NULL_HANDLE) return;
    system_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
    add_node(0, foundation::no_entity, std::nullopt);
    point_lights_ = {{{1.0f, 1.0f, 1.0f}, 6.0f, kLight, 0.0f}};
    write_lights();
    // The pass binds the index and vertex-data buffers once: they stay, their contents change.
    auto& buffers = *repository_.mesh_buffers;
    for (auto* buffer : {&buffers.vertex_position_buffer, &buffers.index_buffer, &buffers.vertex_data_buffer}) {
      *buffer = allocator_->create_buffer(
          foundation::BufferTemplate("Geometry", 4096, kGeometryUsage, foundation::MemoryUsage::CpuToGpu, 0, 0, 0));
    }
    masked_surfaces_.traced_surfaces = repository_.ray_tracing_buffers->traced_surface_buffer;
    masked_surfaces_.indices = buffers.index_buffer;
    masked_surfaces_.vertex_data = buffers.vertex_data_buffer;
    make_pass();
  }

  void release() override {
    system_.cleanup();
    const auto& buffers = *repository_.mesh_buffers;
    for (const auto& buffer : {buffers.vertex_position_buffer, buffers.index_buffer, buffers.vertex_data_buffer}) {
      if (buffer) allocator_->destroy_buffer(buffer);
    }
    LightingFixture::release();
  }

  // The occluder triangle as a mesh of its own.
  void add_triangle_mesh(const char* name) { add_mesh(name, {kOccluder[0], kOccluder[1], kOccluder[2]}); }

  // A mesh of one surface, three corners a triangle; all geometry uploaded again.
  void add_mesh(const char* name, const std::vector<glm::vec3>& corners) {
    foundation::Mesh mesh;
    mesh.name = name;
    foundation::MeshSurface surface;
    surface.first_index = static_cast<uint32_t>(repository_.indices.size());
    surface.index_count = static_cast<uint32_t>(corners.size());
    surface.vertex_offset = static_cast<uint32_t>(repository_.vertex_positions.size());
    surface.vertex_count = static_cast<uint32_t>(corners.size());
    for (const glm::vec3& corner : corners) {
      repository_.indices.push_back(static_cast<uint32_t>(repository_.vertex_positions.size()));
      repository_.vertex_positions.push_back({corner, 0});
    }
    mesh.surfaces.push_back(surface);
    repository_.meshes.push_back(mesh);

    const auto& buffers = *repository_.mesh_buffers;
    buffers.vertex_position_buffer->copy_to_mapped(
        gpu_.getAllocator(), repository_.vertex_positions.data(),
        repository_.vertex_positions.size() * sizeof(foundation::GpuVertexPosition));
    buffers.index_buffer->copy_to_mapped(gpu_.getAllocator(), repository_.indices.data(),
                                         repository_.indices.size() * sizeof(uint32_t));
  }

  void add_node(Entity entity, Entity parent, std::optional<uint64_t> mesh, glm::vec3 position = glm::vec3(0.0f)) {
    foundation::NodeComponent node;
    node.name = "node " + std::to_string(entity);
    node.parent = parent;
    repository_.node_components.emplace(entity, node);
    foundation::TransformComponent transform;
    transform.position = position;
    repository_.transform_components.emplace(entity, transform);
    if (parent != foundation::no_entity) {
      foundation::Repository::get_component(repository_.node_components, parent).children.push_back(entity);
    }
    if (mesh) repository_.mesh_components.emplace(entity, foundation::MeshComponent{true, *mesh});
  }

  // Builds or rebuilds the structures and points the pass's resource at the
  // scene's current one, as the engine does before each frame.
  void update_scene() {
    system_.update(0.0f, foundation::UserInput{}, 1.0f);
    tlas_->acceleration_structure = repository_.tlas;
  }

  // Compares the image with the point light, its shadow cast by the occluder
  // moved by `offset`, or no shadow at all.
  void expect_shadow(const std::vector<glm::vec4>& pixels, std::optional<glm::vec3> offset) {
    uint32_t shadowed = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        if ((x + y) % 7 == 0) continue;
        const auto s = stored_surface(x, y);
        const glm::vec3 p = world_position(x, y, plane_depth());
        float visibility = 1.0f;
        if (offset) {
          const auto margin = crossing_margin(p + s.normal * 0.01f, kLight, *offset);
          // Rays that graze an edge could go either way.
          if (margin && std::abs(*margin) < 0.03f) continue;
          if (margin && *margin > 0.0f) visibility = 0.0f;
        }
        shadowed += visibility == 0.0f;
        const glm::vec3 v = view_vector(p);
        const glm::vec3 lit = (spot_lights_.empty() ? testing::reference_point(s, p, v, point_lights_[0])
                                                    : testing::reference_spot(s, p, v, spot_lights_[0])) *
                              visibility;
        expect_near(pixels[y * kWidth + x], glm::vec4(testing::reference_emitted(s) + lit, 1.0f), x, y);
      }
    }
    if (offset) {
      EXPECT_GT(shadowed, 10u) << "the occluder should shadow part of the image";
    }
  }

  foundation::Repository repository_;
  uint64_t frame_number_ = 0;
  foundation::FrameProvider frame_provider_{&frame_number_};
  application::RayTracingSystem system_;
};

TEST_F(LightingRayQuery, NoStructureYetMeansNoTracedShadow) {
  add_triangle_mesh("Occluder");
  add_node(1, 0, 0);
  // The scene holds the occluder but nothing is built.
  EXPECT_FALSE(pass_->traces_shadow_rays());
  expect_shadow(run(), std::nullopt);
}

TEST_F(LightingRayQuery, ABuiltStructureShadowsThePointLight) {
  add_triangle_mesh("Occluder");
  add_node(1, 0, 0);
  update_scene();
  ASSERT_TRUE(repository_.tlas);
  EXPECT_TRUE(pass_->traces_shadow_rays());
  expect_shadow(run(), glm::vec3(0.0f));

  config_.shadow_mode = 1;
  expect_shadow(run(), std::nullopt);
}

TEST_F(LightingRayQuery, ABuiltStructureShadowsASpotLight) {
  add_triangle_mesh("Occluder");
  add_node(1, 0, 0);
  update_scene();
  // A wide cone from the same place, so that the whole shadow falls inside it.
  point_lights_.clear();
  spot_lights_ = {{{1.0f, 1.0f, 1.0f},
                   6.0f,
                   kLight,
                   0.0f,
                   {0.0f, 0.0f, -1.0f},
                   std::cos(glm::radians(55.0f)),
                   std::cos(glm::radians(70.0f))}};
  write_lights();
  expect_shadow(run(), glm::vec3(0.0f));
}

TEST_F(LightingRayQuery, ARebuiltStructureIsFollowed) {
  add_triangle_mesh("Occluder");
  add_node(1, 0, 0);
  update_scene();
  expect_shadow(run(), glm::vec3(0.0f));

  // A second import rebuilds everything, with the occluder moved since.
  const auto first = repository_.tlas;
  const glm::vec3 moved(0.8f, 0.3f, 0.0f);
  foundation::Repository::get_component(repository_.transform_components, 1).position = moved;
  add_triangle_mesh("Far Away");
  add_node(2, 0, 1, glm::vec3(0.0f, 0.0f, -50.0f));
  update_scene();
  ASSERT_NE(repository_.tlas, first);
  expect_shadow(run(), moved);
}

// Only the first directional light has the shadow map; a second one is
// shadowed by rays, and the first light's map, which hides the whole plane
// from the first light, takes nothing from it.
TEST_F(LightingRayQuery, ABuiltStructureShadowsASecondDirectionalLight) {
  add_triangle_mesh("Occluder");
  add_node(1, 0, 0);
  update_scene();
  foundation::GpuDirectionalLight first;
  first.color = {1.0f, 0.9f, 0.8f};
  first.intensity = 3.0f;
  first.direction = glm::normalize(glm::vec3(0.3f, 0.5f, 1.0f));
  first.view_projection = 0;
  foundation::GpuDirectionalLight second = first;
  second.color = {0.3f, 0.6f, 1.0f};
  second.direction = glm::normalize(glm::vec3(0.1f, -0.1f, 1.0f));
  second.view_projection = 1;
  const glm::vec3 centre(0.0f, 0.0f, 1.0f);
  foundation::LightViewProj map;
  map.view = glm::lookAt(centre + first.direction * 10.0f, centre, glm::vec3(0.0f, 1.0f, 0.0f));
  map.proj = glm::orthoRH_ZO(-10.0f, 10.0f, -10.0f, 10.0f, 0.1f, 30.0f);
  view_projections_ = {map, map};
  directional_lights_ = {first, second};
  point_lights_.clear();
  write_lights();
  fill_shadow_map(0.0f);

  const auto pixels = run();
  uint32_t shadowed = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if ((x + y) % 7 == 0) continue;
      const auto s = stored_surface(x, y);
      const glm::vec3 p = world_position(x, y, plane_depth());
      const auto margin = crossing_margin(p, p + second.direction * 100.0f, glm::vec3(0.0f));
      if (margin && std::abs(*margin) < 0.03f) continue;
      const float visibility = margin && *margin > 0.0f ? 0.0f : 1.0f;
      shadowed += visibility == 0.0f;
      const glm::vec3 lit = testing::reference_directional(s, view_vector(p), second, visibility);
      expect_near(pixels[y * kWidth + x], glm::vec4(testing::reference_emitted(s) + lit, 1.0f), x, y);
    }
  }
  // Parallel light: the shadow is the triangle's own size, a few pixels.
  EXPECT_GE(shadowed, 3u) << "the occluder should shadow part of the image";
}

// A table top seen from below by an orthographic camera at a grazing angle,
// whose position lies above the table's plane: its rays are parallel, so the
// pixels see the underside although the camera's position is on the other
// side. Lit from below by a directional light that rays shadow, the underside
// keeps the normal that faces the view, the shadow ray leaves from below it,
// and nothing shadows it; turned towards the camera's position, the normal
// would start the ray above the table, which would then hide its own light.
TEST_F(LightingRayQuery, ATableTopSeenFromBelowOrthographicallyKeepsItsNormalAndDoesNotShadowItself) {
  constexpr float kTable = 1.0f;
  add_mesh("Table Top", {{-4.0f, kTable, -2.0f},
                         {4.0f, kTable, 8.0f},
                         {4.0f, kTable, -2.0f},
                         {-4.0f, kTable, -2.0f},
                         {-4.0f, kTable, 8.0f},
                         {4.0f, kTable, 8.0f}});
  add_node(1, 0, 0);
  update_scene();

  const float grazing = glm::radians(8.0f);
  const glm::vec3 forward(0.0f, std::sin(grazing), -std::cos(grazing));
  const glm::vec3 eye(0.0f, kTable + 0.15f, 6.0f);
  frame_.view = glm::lookAt(eye, eye + forward, glm::vec3(0.0f, 1.0f, 0.0f));
  frame_.inv_view = glm::inverse(frame_.view);
  frame_.proj = glm::orthoRH_ZO(-2.0f, 2.0f, -1.2f, 1.2f, 100.0f, 0.1f);  // depth 1 at the near plane
  frame_.proj[1][1] *= -1.0f;
  frame_.inv_viewProj = glm::inverse(frame_.proj * frame_.view);
  camera_buffer_->copy_to_mapped(gpu_.getAllocator(), &frame_, sizeof(frame_));
  // Each pixel's ray from the near plane, along the forward axis, to the table.
  const auto table_depth = [&](uint32_t x, uint32_t y) {
    const glm::vec3 origin = world_position(x, y, 1.0f);
    if (origin.y >= kTable) return 0.0f;  // starts above the table and climbs away from it
    const glm::vec3 hit = origin + forward * ((kTable - origin.y) / forward.y);
    const glm::vec4 clip = frame_.proj * frame_.view * glm::vec4(hit, 1.0f);
    return clip.z / clip.w;
  };
  fill_depth(table_depth);
  fill_gbuffer([](uint32_t, uint32_t) {
    testing::ReferenceSurface s;
    s.albedo = glm::vec3(0.8f, 0.6f, 0.4f);
    s.roughness = 0.6f;
    s.normal = glm::vec3(0.0f, -1.0f, 0.0f);  // the underside, facing the view
    return s;
  });
  // The first light, from above, has no shadow map entry and lights only the top.
  foundation::GpuDirectionalLight above;
  above.color = glm::vec3(1.0f);
  above.intensity = 3.0f;
  above.direction = glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f));
  above.view_projection = 7;
  foundation::GpuDirectionalLight below = above;
  below.color = {0.9f, 0.8f, 1.0f};
  below.direction = glm::normalize(glm::vec3(0.3f, -1.0f, 0.2f));
  directional_lights_ = {above, below};
  point_lights_.clear();
  write_lights();

  const auto pixels = run();
  uint32_t seen = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (table_depth(x, y) <= 0.0f) continue;
      const auto s = stored_surface(x, y);
      const glm::vec3 p = world_position(x, y, table_depth(x, y));
      const glm::vec3 lit = testing::reference_directional(s, view_vector(p), below, 1.0f);
      expect_near(pixels[y * kWidth + x], glm::vec4(lit, 1.0f), x, y);
      ++seen;
    }
  }
  EXPECT_GT(seen, 60u) << "the table should fill a good part of the view";
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
