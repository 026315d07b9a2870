// The two GPU-driven geometry chains end to end, as the engine orders them:
// culling, task submission and the meshlet pass for the shadow map, then the
// same three for the G-buffer, in one command buffer.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>
#include <string>
#include <vector>

#include "support/geometry_chain_fixture.hpp"

namespace velmora {
namespace {

using namespace foundation;

struct Node {
  const char* name;
  glm::vec3 position;
  float scale;
  bool in_camera_view;
  bool in_shadow_map;
};

class GeometryChainTest : public testing::GeometryChainFixture {
 protected:
  void SetUp() override {
    GeometryChainFixture::SetUp();
    if (HasFatalFailure()) return;
    // The light looks down -z from (0, 0, 5) over a 4 by 4 box, depth 0 at
    // z = 4 to 1 at z = -4; the camera looks down -z from (0, 0, 3).
    light_view_ = glm::lookAt(glm::vec3(0.0f, 0.0f, 5.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    light_proj_ = glm::orthoRH_ZO(-2.0f, 2.0f, -2.0f, 2.0f, 1.0f, 9.0f);
    set_light_view_projection(light_view_, light_proj_);
    add_both_chains();
    compile();
  }

  // Every pixel of a depth image: the depth of the square of the node that
  // covers it, safely inside one, or the image's clear value where none does
  // (0 for the camera, whose depth falls away from the eye, 1 for the light).
  // Returns the pixels covered by each node.
  std::vector<int> expect_depths(const std::vector<float>& depth, const glm::mat4& view_proj,
                                 const std::vector<Node>& nodes, const std::vector<bool>& drawn, float clear) {
    std::vector<int> covered(nodes.size(), 0);
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const float d = depth[y * kSize + x];
        bool near_an_edge = false, inside = false;
        for (size_t n = 0; n < nodes.size(); ++n) {
          if (!drawn[n]) continue;
          const auto hit =
              hit_square(view_proj, x, y, kSize, nodes[n].position, glm::identity<glm::quat>(), nodes[n].scale, 0.06f);
          if (hit.inside) {
            EXPECT_NEAR(d, hit.depth, 1e-5f) << nodes[n].name << " at " << x << ", " << y;
            ++covered[n];
            inside = true;
          } else if (!hit.outside) {
            near_an_edge = true;
          }
        }
        if (!inside && !near_an_edge) {
          EXPECT_EQ(d, clear) << "nothing should cover " << x << ", " << y;
        }
      }
    }
    return covered;
  }

  glm::mat4 light_view_{1.0f};
  glm::mat4 light_proj_{1.0f};
};

// One mesh on two nodes, a hidden node, and a node behind the camera that the
// light still sees: the G-buffer gets the two shapes, the shadow map those and
// the shadow of the one behind the camera, and the hidden node is in neither.
TEST_F(GeometryChainTest, EachChainDrawsWhatItsCullingKeeps) {
  const std::vector<Node> nodes = {
      {"left", {-1.0f, 0.0f, 0.0f}, 0.6f, true, true},
      {"right", {1.0f, 0.0f, 0.0f}, 0.6f, true, true},
      {"hidden", {0.0f, -1.2f, 0.0f}, 0.6f, false, false},
      // 0.8 behind the camera (radius 0.42), but inside the light's box.
      {"behind_the_camera", {0.0f, 1.2f, 3.8f}, 0.3f, false, true},
  };
  const uint64_t mesh = add_square_mesh(4, 0);
  for (const Node& node : nodes) {
    const Entity entity = add_node(mesh, node.position, glm::identity<glm::quat>(), node.scale);
    if (std::string(node.name) == "hidden") {
      Repository::get_component(repository_.node_components, entity).visible = false;
    }
  }
  update_scene();
  ASSERT_EQ(repository_.mesh_draws.size(), 3u);
  draw();

  std::vector<bool> in_camera, in_shadow;
  for (const Node& node : nodes) {
    in_camera.push_back(node.in_camera_view);
    in_shadow.push_back(node.in_shadow_map);
  }
  const auto camera_covered = expect_depths(read_depth(*gbuffer_depth_texels_), proj_ * view_, nodes, in_camera, 0.0f);
  EXPECT_GT(camera_covered[0], 100);
  EXPECT_GT(camera_covered[1], 100);
  // The hidden node and the one behind the camera: the clear value where the
  // hidden one would be is checked above, and nothing else shows.
  const auto shadow_covered =
      expect_depths(read_depth(*shadow_texels_), light_proj_ * light_view_, nodes, in_shadow, 1.0f);
  EXPECT_GT(shadow_covered[0], 100);
  EXPECT_GT(shadow_covered[1], 100);
  EXPECT_GT(shadow_covered[3], 20);

  // The G-buffer holds the surface where the depth does: the normal faces +z.
  const auto normals = read_half4(*gbuffer_[1]);
  const auto depth = read_depth(*gbuffer_depth_texels_);
  for (size_t i = 0; i < normals.size(); ++i) {
    if (depth[i] > 0.0f) {
      ASSERT_NEAR(normals[i].z, 1.0f, 0.01f) << i;
    } else {
      ASSERT_EQ(normals[i], glm::vec4(0.0f)) << i;
    }
  }
}

// With nothing to draw (no node visible any more) both chains count zero and
// the meshlet passes leave their clear values, whatever the frame before drew.
TEST_F(GeometryChainTest, AnEmptySceneLeavesTheClearValues) {
  const uint64_t mesh = add_square_mesh(4, 0);
  const Entity entity = add_node(mesh, glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  update_scene();
  draw();
  ASSERT_GT(read_depth(*gbuffer_depth_texels_)[kSize / 2 * kSize + kSize / 2], 0.0f);
  ASSERT_LT(read_depth(*shadow_texels_)[kSize / 2 * kSize + kSize / 2], 1.0f);

  Repository::get_component(repository_.node_components, entity).visible = false;
  update_scene();
  ASSERT_TRUE(repository_.mesh_draws.empty());
  draw();
  EXPECT_EQ(command_count(), 0u);
  EXPECT_EQ(group_count().x, 0u);
  for (const float d : read_depth(*gbuffer_depth_texels_)) ASSERT_EQ(d, 0.0f);
  for (const float d : read_depth(*shadow_texels_)) ASSERT_EQ(d, 1.0f);
  for (int t = 0; t < 3; ++t) {
    for (const glm::vec4& texel : read_half4(*gbuffer_[t])) ASSERT_EQ(texel, glm::vec4(0.0f)) << "target " << t;
  }
}

}  // namespace
}  // namespace velmora
