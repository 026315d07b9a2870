// A box imported under mirroring and turning node scales, its own or a parent's, drawn by the meshlet
// pass: every pixel it covers holds the depth and the outward normal of the
// face that the pixel's ray meets first, cast on the CPU at the box the file's
// node matrix places. An inside-out box shows its far faces' normals turned
// towards the viewer, or the near faces' turned away.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "application/import/asset_loader.hpp"
#include "graphics/passes/meshlet_pass.hpp"
#include "support/gltf_box.hpp"
#include "support/gltf_node_matrix.hpp"
#include "support/meshlet_scene_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

using namespace foundation;
namespace fs = std::filesystem;

struct MirrorCase {
  const char* name;
  glm::vec3 scale;
  bool with_normals;
  bool on_parent = false;  // the scale on a parent of the box's node instead
};

void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.name; }

// Where a ray first meets an axis-aligned box, and the outward normal there.
struct BoxHit {
  glm::vec3 point;
  glm::vec3 normal;
};

std::optional<BoxHit> cast(glm::vec3 origin, glm::vec3 direction, glm::vec3 low, glm::vec3 high) {
  float enter = 0.0f, leave = 1e30f;
  int enter_axis = -1;
  for (int axis = 0; axis < 3; ++axis) {
    float a = (low[axis] - origin[axis]) / direction[axis], b = (high[axis] - origin[axis]) / direction[axis];
    if (a > b) std::swap(a, b);
    if (a > enter) {
      enter = a;
      enter_axis = axis;
    }
    leave = std::min(leave, b);
  }
  if (enter_axis < 0 || enter > leave) return std::nullopt;
  BoxHit hit{origin + enter * direction, glm::vec3(0.0f)};
  hit.normal[enter_axis] = direction[enter_axis] > 0.0f ? -1.0f : 1.0f;
  return hit;
}

class MirroredBoxGBufferTest : public testing::MeshletSceneFixture, public ::testing::WithParamInterface<MirrorCase> {
 protected:
  // Writes the box under one node of `scale`, moved so that its centre lies
  // at the origin (or near it, under a parent of that scale), and imports it;
  // gives the box node's world matrix from the file.
  glm::mat4 import_box(const MirrorCase& c) {
    const testing::GltfBox box = testing::gltf_box(c.with_normals);
    std::ofstream(dir_ / "box.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(box.bytes.data()), static_cast<std::streamsize>(box.bytes.size()));
    const glm::vec3 move = -c.scale * (testing::kBoxLow + testing::kBoxHigh) * 0.5f;
    const nlohmann::json scale = {c.scale.x, c.scale.y, c.scale.z};
    // Under a parent the box's node moves it off the origin in the parent's
    // frame, where only the parent's mirror takes it to the right side.
    const glm::vec3 inner = move / c.scale + glm::vec3(0.15f, 0.1f, -0.1f);
    const nlohmann::json nodes =
        c.on_parent ? nlohmann::json{{{"scale", scale}, {"children", {1}}},
                                     {{"mesh", 0}, {"translation", {inner.x, inner.y, inner.z}}}}
                    : nlohmann::json{{{"mesh", 0}, {"translation", {move.x, move.y, move.z}}, {"scale", scale}}};
    const nlohmann::json document = {{"asset", {{"version", "2.0"}}},
                                     {"nodes", nodes},
                                     {"scenes", {{{"nodes", {0}}}}},
                                     {"meshes", {{{"primitives", {box.primitive}}}}},
                                     {"accessors", box.accessors},
                                     {"bufferViews", box.buffer_views},
                                     {"buffers", {{{"uri", "box.bin"}, {"byteLength", box.bytes.size()}}}}};
    std::ofstream(dir_ / "box.gltf") << document.dump();
    application::AssetLoader loader;
    loader.init(allocator_.get(), &repository_, &factory_);
    ::testing::internal::CaptureStdout();
    loader.load_gltf(dir_ / "box.gltf");
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("Failed"), std::string::npos) << output;
    return glm::mat4(testing::gltf_world_matrix(document, c.on_parent ? 1 : 0));
  }

  void make_pass() {
    for (int i = 0; i < 3; ++i) gbuffer_[i] = add_target(("G Buffer " + std::to_string(i + 1)).c_str(), false);
    depth_ = add_target("G Buffer Depth", true);
    depth_texels_ = add_depth_reader(depth_);
    const auto geometry = geometry_buffers();
    for (const auto& buffer : geometry) graph_->add_resource(buffer);
    graph_->add_resource(camera_);
    graph_->add_resource(repository_.material_buffers->constant_buffer);
    graph_->add_resource(pbr_textures_);
    ::testing::internal::CaptureStdout();
    graph_->add_pass<graphics::MeshletPass>(camera_, repository_.material_buffers->constant_buffer, pbr_textures_,
                                            geometry[0], geometry[1], geometry[2], geometry[3], geometry[4],
                                            geometry[5], geometry[6], geometry[7], gbuffer_[0], gbuffer_[1],
                                            gbuffer_[2], depth_, &gpu_, camera_depth_order());
    graph_->compile();
    ::testing::internal::GetCapturedStdout();
  }

  testing::TempFolder folder_{"velmora_mirrored_box"};
  const fs::path dir_ = folder_.path();
  std::shared_ptr<ImageInstance> gbuffer_[3];
  std::shared_ptr<ImageInstance> depth_;
  std::shared_ptr<BufferInstance> depth_texels_;
};

TEST_P(MirroredBoxGBufferTest, EveryCoveredPixelHoldsTheOutwardNormalOfTheNearFace) {
  const MirrorCase& c = GetParam();
  const glm::mat4 matrix = import_box(c);
  ASSERT_EQ(repository_.meshes.size(), 1u);
  // The box in the world, axis-aligned since the node only scales and moves.
  glm::vec3 low(1e30f), high(-1e30f);
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 p(corner & 1 ? testing::kBoxHigh.x : testing::kBoxLow.x,
                      corner & 2 ? testing::kBoxHigh.y : testing::kBoxLow.y,
                      corner & 4 ? testing::kBoxHigh.z : testing::kBoxLow.z);
    const glm::vec3 w = glm::vec3(matrix * glm::vec4(p, 1.0f));
    low = glm::min(low, w);
    high = glm::max(high, w);
  }
  // Seen from a corner direction, so that three faces show.
  const glm::vec3 eye = 2.0f * glm::normalize(glm::vec3(0.8f, 0.6f, 1.0f));
  set_camera(eye);
  make_pass();
  prepare_frame();
  draw();
  const std::vector<glm::vec4> normals = read_half4(*gbuffer_[1]);
  const std::vector<float> depth = read_depth(*depth_texels_);

  const glm::mat4 view_proj = proj_ * view_;
  const glm::mat4 unproject = glm::inverse(view_proj);
  // The ray through a point of the framebuffer (y = 0 is ndc y = -1).
  const auto ray_at = [&](float fx, float fy) {
    const glm::vec2 ndc(fx / float(kSize) * 2.0f - 1.0f, fy / float(kSize) * 2.0f - 1.0f);
    // Depth 1 is the near plane, 0 the far one.
    const glm::vec4 near = unproject * glm::vec4(ndc, 1.0f, 1.0f), far = unproject * glm::vec4(ndc, 0.0f, 1.0f);
    const glm::vec3 origin = glm::vec3(near) / near.w;
    return cast(origin, glm::vec3(far) / far.w - origin, low, high);
  };
  std::array<int, 6> per_face{};
  int outside = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const size_t i = y * kSize + x;
      const std::string where = std::string(c.name) + " pixel " + std::to_string(x) + ", " + std::to_string(y);
      const auto centre = ray_at(float(x) + 0.5f, float(y) + 0.5f);
      // Pixels whose corners see another face or none are edges: skipped.
      bool one_face = centre.has_value(), no_box = !centre;
      for (const glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(0, 1), glm::vec2(1, 1)}) {
        const auto hit = ray_at(float(x) + corner.x, float(y) + corner.y);
        one_face = one_face && hit && hit->normal == centre->normal;
        no_box = no_box && !hit;
      }
      if (no_box) {
        ASSERT_EQ(depth[i], 0.0f) << where << ": drawn where the box is not";
        ++outside;
        continue;
      }
      if (!one_face) continue;
      const glm::vec4 clip = view_proj * glm::vec4(centre->point, 1.0f);
      ASSERT_NEAR(depth[i], clip.z / clip.w, 1e-4f) << where << ": not the near face's depth";
      for (int k = 0; k < 3; ++k) {
        ASSERT_NEAR(normals[i][k], centre->normal[k], 0.02f) << where << " normal component " << k;
      }
      const int axis = centre->normal.x != 0.0f ? 0 : centre->normal.y != 0.0f ? 1 : 2;
      ++per_face[static_cast<size_t>(2 * axis + (centre->normal[axis] > 0.0f ? 1 : 0))];
    }
  }
  // The three faces towards the eye (+x, +y, +z) each checked over a good part of their pixels.
  EXPECT_GT(per_face[1], 40) << c.name;
  EXPECT_GT(per_face[3], 40) << c.name;
  EXPECT_GT(per_face[5], 40) << c.name;
  EXPECT_GT(outside, 1000) << c.name;
}

// Doubled, so that the box fills more of the small view.
INSTANTIATE_TEST_SUITE_P(
    Scales, MirroredBoxGBufferTest,
    ::testing::Values(MirrorCase{"HalfTurn", {-2, -2, 2}, true}, MirrorCase{"MirrorX", {-2, 2, 2}, true},
                      MirrorCase{"PointMirror", {-2, -2, -2}, true}, MirrorCase{"PointMirrorFlat", {-2, -2, -2}, false},
                      MirrorCase{"MirroredParent", {-2, 2, 2}, true, true},
                      MirrorCase{"PointMirroredParent", {-2, -2, -2}, true, true},
                      MirrorCase{"StretchedMirroredParent", {-2, 1.5, 2.5}, true, true}),
    [](const ::testing::TestParamInfo<MirrorCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmora
