#include "graphics/passes/meshlet_directional_depth_pass.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>
#include <string>

#include "support/meshlet_scene_fixture.hpp"

namespace velmora {
namespace {

using namespace foundation;

class MeshletDirectionalDepthPassTest : public testing::MeshletSceneFixture {
 protected:
  void make_pass() {
    shadow_map_ = add_target("Shadow Map", true);
    shadow_texels_ = add_depth_reader(shadow_map_);
    const auto geometry = geometry_buffers();
    for (const auto& buffer : geometry) graph_->add_resource(buffer);
    const auto materials = repository_.material_buffers->constant_buffer;
    for (const auto& buffer : {camera_, view_projections_, directional_lights_, point_lights_, materials}) {
      graph_->add_resource(buffer);
    }
    graph_->add_resource(pbr_textures_);
    ::testing::internal::CaptureStdout();
    pass_ = graph_->add_pass<graphics::MeshletDirectionalDepthPass>(
        camera_, view_projections_, directional_lights_, point_lights_, materials, pbr_textures_, geometry[0],
        geometry[1], geometry[2], geometry[3], geometry[4], geometry[5], geometry[6], geometry[7], shadow_map_, &gpu_);
    graph_->compile();
    output_ = ::testing::internal::GetCapturedStdout();
  }

  // The light looks down -z from (0, 0, 5) with a 4 by 4 orthographic box,
  // as the light system fits it: depth 0 to 1, no y flip.
  void light_from_above() {
    light_view_ = glm::lookAt(glm::vec3(0.0f, 0.0f, 5.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    light_proj_ = glm::orthoRH_ZO(-2.0f, 2.0f, -2.0f, 2.0f, 1.0f, 9.0f);
    set_light_view_projection(light_view_, light_proj_);
  }

  std::shared_ptr<ImageInstance> shadow_map_;
  std::shared_ptr<BufferInstance> shadow_texels_;
  std::shared_ptr<graphics::MeshletDirectionalDepthPass> pass_;
  std::string output_;
  glm::mat4 light_view_{1.0f};
  glm::mat4 light_proj_{1.0f};
};

TEST_F(MeshletDirectionalDepthPassTest, DeclaresTheLightBuffersGeometryAndDepthAttachment) {
  make_pass();
  EXPECT_NE(output_.find("Compiling Render Pass: Meshlet Directional Depth Pass\n"), std::string::npos) << output_;
  const auto reads = pass_->get_resources(ResourceUsage::Read);
  ASSERT_EQ(reads.size(), 13u);
  // The material buffer at the G-buffer pass's number, for the alpha cut-off.
  const std::pair<uint32_t, uint32_t> expected[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 4}, {2, 0}, {2, 1},
                                                    {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 8}};
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].set, expected[i].first) << i;
    EXPECT_EQ(reads[i].binding, expected[i].second) << i;
  }
  EXPECT_EQ(reads[1].resource, view_projections_);
  EXPECT_EQ(reads[1].stage_flags, VK_SHADER_STAGE_MESH_BIT_EXT);
  EXPECT_EQ(reads[3].resource, point_lights_);
  EXPECT_EQ(reads[4].resource, repository_.material_buffers->constant_buffer);
  EXPECT_EQ(reads[4].stage_flags, VkShaderStageFlags(VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT));
  const auto writes = pass_->get_resources(ResourceUsage::Write);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].resource, shadow_map_);
  EXPECT_EQ(pass_->pass_pipeline().color_attachment_count(), 0u);
  EXPECT_EQ(pass_->pass_pipeline().depth_attachment_format(), VK_FORMAT_D32_SFLOAT);
  EXPECT_EQ(pass_->bindings().push_constant_range.size, 16u);
  EXPECT_EQ(pass_->get_descriptor_buffers().size(), 3u);
}

TEST_F(MeshletDirectionalDepthPassTest, ShadowMapHoldsTheDepthOfTheSquareInTheLightsView) {
  const glm::quat tilt = glm::angleAxis(glm::radians(40.0f), glm::normalize(glm::vec3(1.0f, 0.2f, 0.0f)));
  const glm::vec3 position(0.3f, -0.2f, 0.5f);
  add_node(add_square_mesh(1, 0), position, tilt, 1.2f);
  light_from_above();
  // The camera's culling view looks away: the shadow map still gets every caster.
  const glm::mat4 away = glm::lookAt(glm::vec3(0.0f, 0.0f, 3.0f), glm::vec3(0.0f, 0.0f, 6.0f), glm::vec3(0, 1, 0));
  set_camera(glm::vec3(0.0f, 0.0f, 3.0f), &away);
  make_pass();
  prepare_frame();
  draw();

  const auto depth = read_depth(*shadow_texels_);
  int covered = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const auto hit = hit_square(light_proj_ * light_view_, x, y, kSize, position, tilt, 1.2f, 0.06f);
      const float d = depth[y * kSize + x];
      if (hit.outside) {
        ASSERT_EQ(d, 1.0f) << x << ", " << y;
      } else if (hit.inside) {
        ASSERT_NEAR(d, hit.depth, 1e-5f) << x << ", " << y;
        ++covered;
      }
    }
  }
  EXPECT_GT(covered, 600);
}

TEST_F(MeshletDirectionalDepthPassTest, NoTaskCommandsLeaveTheShadowMapCleared) {
  add_node(add_square_mesh(1, 0), glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  light_from_above();
  make_pass();
  prepare_frame();
  draw();
  ASSERT_LT(read_depth(*shadow_texels_)[kSize / 2 * kSize + kSize / 2], 1.0f);

  prepare_frame(/*no_tasks=*/true);
  draw();
  for (const float d : read_depth(*shadow_texels_)) ASSERT_EQ(d, 1.0f);
}

}  // namespace
}  // namespace velmora
