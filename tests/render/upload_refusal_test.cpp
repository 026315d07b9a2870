// Uploads whose memory cannot be had: a file whose geometry cannot be staged is
// refused with the scene as it was, and an engine asset file whose upload fails
// shows the error checkerboard while frames go on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/luminance_unit.hpp"
#include "foundation/user_input.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/image_decoding.hpp"
#include "support/mesh_buffer_read_back.hpp"
#include "support/read_back.hpp"
#include "support/render_engine_fixture.hpp"
#include "support/watching_allocator.hpp"

namespace velmora {
namespace {

const std::filesystem::path models = std::filesystem::path(VELMORA_SHARED_DIR) / "gltf" / "models";

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The render engine's scene and device, with memory from the watching allocator.
class UploadRefusalTest : public testing::RenderEngineFixture {
 protected:
  void SetUp() override {
    RenderEngineFixture::SetUp();
    if (HasFatalFailure()) return;
    watcher_ = std::make_unique<testing::WatchingAllocator>(*gpu_.getAllocator());
    recording_.substitute_allocator(watcher_.get());
  }
  void release() override {
    RenderEngineFixture::release();
    recording_.substitute_allocator(nullptr);
  }

  // The import in the scene update that follows the request, as the main loop runs it.
  std::string import(const std::filesystem::path& file) {
    ::testing::internal::CaptureStdout();
    scene_manager_.set_pending_scene_path(file);
    std::string thrown;
    try {
      scene_manager_.update(0.016f, foundation::UserInput{}, 1.0f);
    } catch (const std::exception& error) {
      thrown = error.what();
    }
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(thrown, "") << "the update threw";
    return output;
  }

  std::unique_ptr<testing::WatchingAllocator> watcher_;
};

// What an import adds to, counted.
std::vector<size_t> scene_counts(foundation::Repository& r) {
  return {r.node_components.size(),
          r.transform_components.size(),
          r.mesh_components.size(),
          r.meshes.size(),
          r.mesh_draws.size(),
          r.materials.size(),
          r.textures.size(),
          r.vertex_positions.size(),
          r.vertex_data.size(),
          r.indices.size(),
          r.meshlets.size(),
          r.meshlet_vertex_indices.size(),
          r.meshlet_triangle_indices.size(),
          r.surface_draws.size(),
          foundation::Repository::get_component(r.node_components, 0).children.size()};
}

// Refused at its first staging buffer, or at a later one with the earlier ones
// queued, the file is refused: the scene counts stay as they were and one line
// says why. The same file then loads, its geometry in the buffers where the
// arrays hold it.
TEST_F(UploadRefusalTest, AFileWhoseGeometryCannotBeStagedIsRefusedAndTheSceneStaysAsItWas) {
  import(models / "Box" / "glTF-Binary" / "Box.glb");
  ASSERT_FALSE(repository_.mesh_draws.empty());
  const std::filesystem::path duck = models / "Duck" / "glTF" / "Duck.gltf";
  const std::string message =
      "Cannot import " + duck.string() + ": Failed to create staging buffer for buffer upload.\n";
  for (const size_t refused : {size_t{1}, size_t{4}}) {
    SCOPED_TRACE("refused staging buffer " + std::to_string(refused));
    const std::vector<size_t> before = scene_counts(repository_);
    watcher_->fail_staging_at = watcher_->staging_made + refused;
    const std::string output = import(duck);
    EXPECT_EQ(scene_counts(repository_), before) << output;
    EXPECT_EQ(count_of(output, message), 1u) << output;
  }

  watcher_->fail_staging_at = 0;
  const size_t meshes = repository_.meshes.size();
  const size_t draws = repository_.mesh_draws.size();
  const std::string output = import(duck);
  ASSERT_EQ(repository_.meshes.size(), meshes + 1) << output;
  EXPECT_GT(repository_.mesh_draws.size(), draws);
  testing::expect_geometry_buffers_hold_the_arrays(gpu_, repository_);
  expect_no_validation_messages();
}

struct AssetCase {
  const char* file;
  const char* image;  // the frame graph's name for it
  enum Kind { Plain, Cube, PrefilteredCube } kind;
};

void PrintTo(const AssetCase& asset, std::ostream* os) { *os << asset.file; }

class EngineAssetRefusalTest : public UploadRefusalTest, public ::testing::WithParamInterface<AssetCase> {};

// The error checkerboard by its definition: magenta where x + y is odd, black
// where it is even, opaque; a cube's full channel is the luminance unit.
std::vector<unsigned char> checkerboard_texels(uint32_t side_x, uint32_t side_y, bool floats) {
  std::vector<unsigned char> bytes;
  for (uint32_t y = 0; y < side_y; ++y) {
    for (uint32_t x = 0; x < side_x; ++x) {
      const bool magenta = (x + y) % 2 == 1;
      if (floats) {
        const float unit = foundation::kLuminanceUnit;
        const float texel[4] = {magenta ? unit : 0.0f, 0.0f, magenta ? unit : 0.0f, 1.0f};
        const auto* raw = reinterpret_cast<const unsigned char*>(texel);
        bytes.insert(bytes.end(), raw, raw + sizeof(texel));
      } else {
        bytes.insert(bytes.end(), {static_cast<unsigned char>(magenta ? 255 : 0), 0,
                                   static_cast<unsigned char>(magenta ? 255 : 0), 255});
      }
    }
  }
  return bytes;
}

// The file's upload is refused its staging at the first frame: that frame and
// the ones after it render, one line names the file, and every layer of the
// image shows the error checkerboard.
TEST_P(EngineAssetRefusalTest, AnEngineAssetWhoseUploadIsRefusedShowsTheErrorCheckerboardAndFramesGoOn) {
  const AssetCase& c = GetParam();
  const graphics::ImageInfo info = graphics::read_image_info(graphics::get_asset_path(c.file));
  const bool cube = c.kind != AssetCase::Plain;
  const uint32_t width = cube ? info.height / 2 : info.width;
  const uint32_t height = cube ? info.height / 2 : info.height;
  // The staging of the file's upload and nothing else: level 0, or a cube's
  // whole prefiltered chain, which is larger than any other upload here.
  const VkDeviceSize level0 = VkDeviceSize{width} * height * (cube ? 6 * 16 : 4);
  watcher_->refuse_staging = [&](VkDeviceSize size) {
    return c.kind == AssetCase::PrefilteredCube ? size >= level0 : size == level0;
  };
  init_engine();

  ::testing::internal::CaptureStdout();
  std::string thrown;
  for (int frame = 0; frame < 3 && thrown.empty(); ++frame) {
    try {
      run_frame();
    } catch (const std::exception& error) {
      // A frame that threw leaves its fence unsignalled: the next one would wait for ever.
      thrown = "frame " + std::to_string(frame) + " threw: " + error.what();
    }
  }
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(thrown, "");
  EXPECT_EQ(count_of(output, "Failed to upload"), 1u) << output;
  EXPECT_EQ(count_of(output, "Failed to upload " + graphics::get_asset_path(c.file).string() + ": "), 1u) << output;

  vkDeviceWaitIdle(gpu_.getDevice());
  const VkFormat format = cube ? VK_FORMAT_R32G32B32A32_SFLOAT : VK_FORMAT_R8G8B8A8_UNORM;
  for (uint32_t layer = 0; layer < (cube ? 6u : 1u); ++layer) {
    EXPECT_EQ(testing::read_back_image(recording_, *allocator_, graph_image(c.image), 0, layer, format),
              checkerboard_texels(width, height, cube))
        << "layer " << layer;
  }
  if (cube) {
    EXPECT_EQ(testing::read_back_image(recording_, *allocator_, graph_image(c.image), 1, 5, format),
              checkerboard_texels(width / 2, height / 2, cube));
  }
  expect_no_validation_messages();
}

INSTANTIATE_TEST_SUITE_P(EngineAssets, EngineAssetRefusalTest,
                         ::testing::Values(AssetCase{"san_giuseppe_bridge_4k_environment.hdr",
                                                     "Environment Map Texture", AssetCase::PrefilteredCube},
                                           AssetCase{"san_giuseppe_bridge_4k_irradiance.hdr", "Irradiance Map Texture",
                                                     AssetCase::Cube},
                                           AssetCase{"blue_noise_512_512.png", "Blue Noise Texture", AssetCase::Plain}),
                         [](const ::testing::TestParamInfo<AssetCase>& asset) {
                           return std::string(asset.param.kind == AssetCase::Plain  ? "BlueNoise"
                                              : asset.param.kind == AssetCase::Cube ? "Irradiance"
                                                                                    : "Environment");
                         });

}  // namespace
}  // namespace velmora
