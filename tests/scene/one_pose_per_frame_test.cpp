// Everything a frame draws, lights, looks through and traces comes from one
// pose: the animation's value at that update's time. The reference is glTF's
// own node matrix with the keys interpolated here, in double.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>

#include "application/engine/scene_manager.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "support/animated_chain_file.hpp"
#include "support/gltf_node_matrix.hpp"
#include "support/resource_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmora::application {
namespace {

using nlohmann::json;

constexpr float kDelta = 0.1f;

void expect_near(const glm::vec3& actual, const glm::dvec3& expected, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4) << what << " axis " << i;
}

// The 3x3 part of a world matrix against glTF's, column by column.
void expect_turned_as(const glm::mat3& actual, const glm::dmat4& expected, const std::string& what) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r)
      EXPECT_NEAR(actual[c][r], expected[c][r], 1e-4) << what << " [" << c << "][" << r << "]";
  }
}

class OnePosePerFrameTest : public testing::ResourceFixture {
 protected:
  void configure(foundation::EngineConfig& config) override { config.enableVulkanRayTracing = true; }
  void release() override {
    if (initialised_) manager_.cleanup();
    ResourceFixture::release();
  }

  testing::TempFolder folder_{"velmora-one-pose"};
  bool initialised_ = false;
  uint64_t frame_number_ = 0;
  foundation::FrameProvider frame_provider_{&frame_number_};
  foundation::Repository repository_;
  SceneManager manager_;
};

// A node under a turned, moved parent carries the box, a point light and a
// camera, and moves and turns at a known speed.
TEST_F(OnePosePerFrameTest, DrawsLightCameraAndRaysShowTheAnimationsValueOfThisUpdate) {
  const json nodes = {
      {{"name", "Base"},
       {"translation", {1.0, 0.5, -2.0}},
       {"rotation", {0.0, 0.2588190451, 0.0, 0.9659258263}},  // 30 degrees about y
       {"children", {1}}},
      {{"name", "Carrier"}, {"mesh", 0}, {"camera", 0}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}},
  };
  const json extra = {
      {"cameras", {{{"type", "perspective"}, {"perspective", {{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 100.0}}}}}},
      {"extensionsUsed", {"KHR_lights_punctual"}},
      {"extensions", {{"KHR_lights_punctual", {{"lights", {{{"type", "point"}, {"intensity", 3.0}}}}}}}},
  };
  const glm::quat quarter = glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 0, 1));
  const testing::AnimatedChain chain =
      testing::animated_chain(nodes, 1, {0.0f, 2.0f}, {glm::vec3(0.0f), glm::vec3(2.0f, 1.0f, 0.5f)},
                              {glm::identity<glm::quat>(), quarter}, extra);
  chain.write(folder_ / "chain.gltf");

  ::testing::internal::CaptureStdout();
  manager_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
  initialised_ = true;
  manager_.set_pending_scene_path(folder_ / "chain.gltf");
  manager_.update(0.0f, foundation::UserInput{}, 1.0f);    // the start-up update imports
  manager_.update(kDelta, foundation::UserInput{}, 1.0f);  // playback starts on the next
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  ASSERT_EQ(repository_.meshes.size(), 1u);

  for (int step = 1; step <= 4; ++step) {
    manager_.update(kDelta, foundation::UserInput{}, 1.0f);
    const double t = step * double{kDelta};
    const glm::dmat4 world = testing::gltf_world_matrix(chain.at(t), 1);
    const glm::dvec3 origin(world[3]);
    const std::string at = " at " + std::to_string(t) + " s";

    ASSERT_EQ(repository_.mesh_draws.size(), 1u);
    const foundation::MeshDraw& draw = repository_.mesh_draws[0];
    expect_near(draw.position, origin, "draw record" + at);
    expect_turned_as(glm::mat3_cast(draw.rotation) * draw.scale, world, "draw record" + at);

    // The default point light comes first.
    ASSERT_EQ(repository_.point_lights.size(), 2u);
    expect_near(repository_.point_lights[1].position, origin, "point light" + at);

    // Outside editor mode the file's camera is the active one.
    const foundation::PerFrameData& frame = repository_.per_frame_data_buffers->data;
    expect_near(glm::vec3(frame.inv_view[3]), origin, "camera" + at);
    expect_turned_as(glm::mat3(frame.inv_view), world, "camera" + at);

    const auto& instances = manager_.ray_tracing_system().built_instances();
    ASSERT_EQ(instances.size(), 1u);
    const VkTransformMatrixKHR& m = instances[0].transform;  // rows of a 3x4 matrix
    expect_near(glm::vec3(m.matrix[0][3], m.matrix[1][3], m.matrix[2][3]), origin, "traced instance" + at);
    glm::mat3 traced;
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < 3; ++r) traced[c][r] = m.matrix[r][c];
    }
    expect_turned_as(traced, world, "traced instance" + at);
  }
}

// Many instances of one mesh on a turning, moving parent: every draw record
// and every traced instance of an update stand where glTF's matrices put that
// child at that update's time.
TEST_F(OnePosePerFrameTest, EveryInstanceUnderAnAnimatedParentIsDrawnAndTracedInThisUpdatesPose) {
  constexpr int kChildren = 48;
  json nodes = {{{"name", "Spinner"}, {"children", json::array()}}};
  for (int k = 0; k < kChildren; ++k) {
    const glm::quat turn = glm::angleAxis(0.3f * k, glm::normalize(glm::vec3(1.0f, 0.5f * (k % 3), 0.2f * k)));
    nodes[0]["children"].push_back(k + 1);
    nodes.push_back({{"mesh", 0},
                     {"translation", {2.0 + 0.1 * k, 0.2 * (k % 5), -0.05 * k}},
                     {"rotation", {turn.x, turn.y, turn.z, turn.w}},
                     {"scale", {0.5 + 0.01 * k, 0.5 + 0.01 * k, 0.5 + 0.01 * k}}});
  }
  const testing::AnimatedChain chain =
      testing::animated_chain(nodes, 0, {0.0f, 1.0f}, {glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, -0.5f)},
                              {glm::identity<glm::quat>(), glm::angleAxis(1.0f, glm::vec3(0, 1, 0))});
  chain.write(folder_ / "many.gltf");

  ::testing::internal::CaptureStdout();
  manager_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
  initialised_ = true;
  manager_.set_pending_scene_path(folder_ / "many.gltf");
  manager_.update(0.0f, foundation::UserInput{}, 1.0f);
  manager_.update(kDelta, foundation::UserInput{}, 1.0f);
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  ASSERT_EQ(repository_.meshes.size(), 1u) << "one mesh for every child";

  for (int step = 1; step <= 3; ++step) {
    manager_.update(kDelta, foundation::UserInput{}, 1.0f);
    const double t = step * double{kDelta};
    const json posed = chain.at(t);
    const auto& instances = manager_.ray_tracing_system().built_instances();
    ASSERT_EQ(repository_.mesh_draws.size(), size_t{kChildren});
    ASSERT_EQ(instances.size(), size_t{kChildren});
    // Both follow the scene graph's order, child by child.
    for (int k = 0; k < kChildren; ++k) {
      const glm::dmat4 world = testing::gltf_world_matrix(posed, k + 1);
      const std::string at = " of child " + std::to_string(k) + " at " + std::to_string(t) + " s";
      const foundation::MeshDraw& draw = repository_.mesh_draws[k];
      expect_near(draw.position, glm::dvec3(world[3]), "draw record" + at);
      expect_turned_as(glm::mat3_cast(draw.rotation) * draw.scale, world, "draw record" + at);
      const VkTransformMatrixKHR& m = instances[k].transform;
      expect_near(glm::vec3(m.matrix[0][3], m.matrix[1][3], m.matrix[2][3]), glm::dvec3(world[3]),
                  "traced instance" + at);
    }
  }
}

}  // namespace
}  // namespace velmora::application
