#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application/gltf/gltf_reader.hpp"
#include "application/import/asset_loader.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "material/material_fixture.hpp"
#include "support/image_decode_counter.hpp"
#include "support/png_bytes.hpp"
#include "support/read_back.hpp"
#include "support/recording_gpu.hpp"
#include "support/vulkan_hook.hpp"
#include "support/watching_allocator.hpp"

namespace velmora {
namespace {

using TextureImportGpu = testing::MaterialFixture;

TEST_F(TextureImportGpu, ImportedPngReadsBackAfterAFlushBesideACheckerboard) {
  std::vector<unsigned char> pixels(4 * 2 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 + 3);
  const std::vector<unsigned char> png = testing::encode_png(4, 2, pixels);
  const std::vector<unsigned char> truncated(png.begin(), png.begin() + 45);

  application::GltfAsset asset;
  asset.images = {{"broken", "image/png", application::ImageBytes{truncated}},
                  {"pattern", "image/png", application::ImageBufferView{0, png}}};
  ::testing::internal::CaptureStdout();
  application::AssetLoader loader;
  loader.init(allocator_.get(), &repository_, nullptr);
  loader.import_textures(asset);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("gltf failed to load texture 0 \"broken\" (data URI): Image does not decode"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("loaded texture pattern, image_id 7\n"), std::string::npos) << output;

  ASSERT_EQ(repository_.textures.size(), 8u);
  EXPECT_EQ(repository_.textures[6], repository_.default_material.error_checkerboard_image);
  const auto& texture = *repository_.textures[7];
  EXPECT_EQ(texture.extent.width, 4u);
  EXPECT_EQ(texture.extent.height, 2u);

  allocator_->task_queue().flush();
  EXPECT_EQ(testing::read_back_image(gpu_, *allocator_, texture, /*level=*/0, /*layer=*/0, VK_FORMAT_R8G8B8A8_UNORM),
            pixels);
}

// A chequer of black and white texels read as base colour averages, down its
// mip chain, the light it encodes: level 1 holds the sRGB encoding of 0.5 (IEC
// 61966-2-1), not the mean of the bytes, which it holds where the same image is
// read as metallic-roughness values.
TEST_F(TextureImportGpu, ColourImagesAverageLightDownTheirMipChain) {
  std::vector<unsigned char> chequer;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const unsigned char v = (x + y) % 2 == 0 ? 255 : 0;
      chequer.insert(chequer.end(), {v, v, v, 255});
    }
  }
  const std::vector<unsigned char> png = testing::encode_png(4, 4, chequer);
  application::GltfAsset asset;
  asset.images = {{"colour", "image/png", application::ImageBytes{png}},
                  {"values", "image/png", application::ImageBytes{png}}};
  asset.model.textures.resize(2);
  asset.model.textures[0].source = 0;
  asset.model.textures[1].source = 1;
  asset.model.materials.resize(1);
  asset.model.materials[0].pbrMetallicRoughness.baseColorTexture.index = 0;
  asset.model.materials[0].pbrMetallicRoughness.metallicRoughnessTexture.index = 1;
  ::testing::internal::CaptureStdout();
  application::AssetLoader loader;
  loader.init(allocator_.get(), &repository_, nullptr);
  loader.import_textures(asset);
  allocator_->task_queue().flush();
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(repository_.textures.size(), 8u) << output;

  const double encoded_half = 1.055 * std::pow(0.5, 1.0 / 2.4) - 0.055;
  struct Case {
    size_t texture;
    VkFormat format;
    double level1;  // the byte value level 1 should hold, before rounding
  };
  for (const Case& c :
       {Case{6, VK_FORMAT_R8G8B8A8_SRGB, 255.0 * encoded_half}, Case{7, VK_FORMAT_R8G8B8A8_UNORM, 127.5}}) {
    const auto& texture = *repository_.textures[c.texture];
    ASSERT_EQ(texture.image_template.format, c.format) << texture.name;
    EXPECT_EQ(testing::read_back_image(gpu_, *allocator_, texture, /*level=*/0), chequer) << texture.name;
    const std::vector<unsigned char> level1 = testing::read_back_image(gpu_, *allocator_, texture, /*level=*/1);
    ASSERT_EQ(level1.size(), 2u * 2u * 4u);
    for (size_t i = 0; i < level1.size(); ++i) {
      const double expected = i % 4 == 3 ? 255.0 : c.level1;
      EXPECT_LE(std::abs(level1[i] - expected), 1.0) << texture.name << " byte " << i;
    }
  }
  expect_no_validation_messages();
}

// The import's decode is the only one from the file to the GPU: the flush
// uploads the pixels it was handed, which read back as the file decoded apart.
TEST_F(TextureImportGpu, EachImageIsDecodedOnceFromImportToUpload) {
  const std::filesystem::path folder = std::filesystem::path(VELMORA_SHARED_DIR) / "gltf/models/Avocado/glTF";
  application::GltfReadResult read = application::GltfReader::read(folder / "Avocado.gltf");
  ASSERT_TRUE(read.asset);
  ASSERT_EQ(read.asset->images.size(), 3u);
  const size_t first = repository_.textures.size();

  const size_t before = testing::image_decodes();
  ::testing::internal::CaptureStdout();
  application::AssetLoader loader;
  loader.init(allocator_.get(), &repository_, nullptr);
  loader.import_textures(*read.asset);
  allocator_->task_queue().flush();
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::image_decodes() - before, 3u) << output;

  // The first image is the base colour.
  int width = 0, height = 0, channels = 0;
  stbi_uc* decoded = stbi_load((folder / "Avocado_baseColor.png").string().c_str(), &width, &height, &channels, 4);
  ASSERT_NE(decoded, nullptr);
  const std::vector<unsigned char> expected(decoded, decoded + size_t{2048} * 2048 * 4);
  stbi_image_free(decoded);
  ASSERT_EQ(width, 2048);
  ASSERT_EQ(height, 2048);
  const auto& texture = *repository_.textures.at(first);
  EXPECT_EQ(texture.extent.width, 2048u);
  // Base colour is sRGB; the metallic-roughness and normal images hold values.
  EXPECT_EQ(texture.image_template.format, VK_FORMAT_R8G8B8A8_SRGB);
  EXPECT_EQ(repository_.textures.at(first + 1)->image_template.format, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(repository_.textures.at(first + 2)->image_template.format, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(testing::read_back_image(gpu_, *allocator_, texture, /*level=*/0, /*layer=*/0, VK_FORMAT_R8G8B8A8_UNORM),
            expected);
}

using testing::WatchingAllocator;

// Submissions to the queue, counted.
struct SubmissionCount {
  static inline PFN_vkQueueSubmit2 original = nullptr;
  static inline size_t count = 0;
  static VKAPI_ATTR VkResult VKAPI_CALL submit(VkQueue queue, uint32_t submit_count, const VkSubmitInfo2* submits,
                                               VkFence fence) {
    ++count;
    return original(queue, submit_count, submits, fence);
  }
};

// A texture import through a resource allocator of its own staging budget,
// whose memory the watching allocator hands out.
class TextureUploadBudget : public testing::MaterialFixture {
 protected:
  void SetUp() override {
    MaterialFixture::SetUp();
    if (!allocator_) return;
    watcher_ = std::make_unique<WatchingAllocator>(*gpu_.getAllocator());
    recording_ = std::make_unique<testing::RecordingGpu>(gpu_);
    recording_->substitute_allocator(watcher_.get());
  }
  void release() override {
    if (budgeted_) budgeted_->cleanup();
    MaterialFixture::release();
  }

  graphics::ResourceAllocator& budgeted(VkDeviceSize staging_budget) {
    budgeted_ = std::make_unique<graphics::ResourceAllocator>(recording_.get(), staging_budget);
    return *budgeted_;
  }

  std::string import(const application::GltfAsset& asset) {
    ::testing::internal::CaptureStdout();
    application::AssetLoader loader;
    loader.init(budgeted_.get(), &repository_, nullptr);
    loader.import_textures(asset);
    return ::testing::internal::GetCapturedStdout();
  }

  std::vector<unsigned char> level0(size_t texture) {
    return testing::read_back_image(gpu_, *allocator_, *repository_.textures.at(texture), 0, 0,
                                    VK_FORMAT_R8G8B8A8_UNORM);
  }

  std::unique_ptr<WatchingAllocator> watcher_;
  std::unique_ptr<testing::RecordingGpu> recording_;
  std::unique_ptr<graphics::ResourceAllocator> budgeted_;
};

// 8 x 8 pixels, a pattern of its own for each seed.
std::vector<unsigned char> pattern(int seed) {
  std::vector<unsigned char> rgba(8 * 8 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<unsigned char>(i * (3 + 2 * seed) + 11 * seed);
  return rgba;
}

// Images, each of one pattern; those `shared` are read as base colour and as
// metallic-roughness values (two textures each), the others as base colour only.
application::GltfAsset patterned_asset(const std::vector<bool>& shared) {
  application::GltfAsset asset;
  for (size_t i = 0; i < shared.size(); ++i) {
    asset.images.push_back(
        {"", "image/png", application::ImageBufferView{10 + i, testing::encode_png(8, 8, pattern(int(i)))}});
    asset.model.textures.emplace_back().source = static_cast<int>(i);
    tinygltf::Material& material = asset.model.materials.emplace_back();
    material.pbrMetallicRoughness.baseColorTexture.index = static_cast<int>(i);
    if (shared[i]) material.pbrMetallicRoughness.metallicRoughnessTexture.index = static_cast<int>(i);
  }
  return asset;
}

// Three images read both ways make six 256-byte uploads: a budget of two
// takes them in three submissions, never holding more staging than it allows,
// decodes each image once, and every texture reads back its image's texels.
TEST_F(TextureUploadBudget, SharedImagesUploadInBatchesThatKeepToTheStagingBudget) {
  constexpr VkDeviceSize budget = 2 * 256 + 100;
  graphics::ResourceAllocator& allocator = budgeted(budget);
  const application::GltfAsset asset = patterned_asset({true, true, true});
  const size_t first = repository_.textures.size();

  testing::ScopedVulkanHook<PFN_vkQueueSubmit2> hook(vkQueueSubmit2, &SubmissionCount::submit);
  SubmissionCount::original = hook.original();
  SubmissionCount::count = 0;
  const size_t decodes = testing::image_decodes();
  const std::string output = import(asset);
  EXPECT_LE(allocator.task_queue().queued_staging(), budget);
  allocator.task_queue().flush();

  EXPECT_EQ(testing::image_decodes() - decodes, 3u);
  EXPECT_EQ(SubmissionCount::count, 3u);
  EXPECT_EQ(watcher_->staging_made, 6u);
  EXPECT_LE(watcher_->peak_staging_bytes, budget);
  EXPECT_EQ(watcher_->live_staging_bytes, 0u);
  EXPECT_EQ(allocator.task_queue().pending(), 0u);
  ASSERT_EQ(repository_.textures.size(), first + 6) << output;
  // The file's images, then the linear copies in the same order.
  for (size_t k = 0; k < 6; ++k) {
    const int image = static_cast<int>(k % 3);
    EXPECT_EQ(repository_.textures[first + k]->image_template.format,
              k < 3 ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(level0(first + k), pattern(image)) << "texture " << k;
  }
  expect_no_validation_messages();
}

// Memory refused for one image, as its staging buffer or as its device image,
// costs that image only: its textures show the error checkerboard, one line
// names it, nothing of it is left allocated, and the other images arrive.
TEST_F(TextureUploadBudget, AnImageWhoseMemoryCannotBeHadShowsTheErrorTextureAndTheRestLoad) {
  struct Case {
    const char* refused;
    size_t staging_at;  // the n-th staging buffer or image made is refused
    size_t image_at;
    const char* reason;
  };
  for (const Case& c : {Case{"staging", 2, 0, "Failed to create staging buffer for image upload."},
                        Case{"image", 0, 2, "Detected Vulkan error: VK_ERROR_OUT_OF_DEVICE_MEMORY"}}) {
    SCOPED_TRACE(c.refused);
    if (budgeted_) budgeted_->cleanup();
    graphics::ResourceAllocator& allocator = budgeted(graphics::kDefaultStagingBudget);
    watcher_->staging_made = watcher_->images_made = watcher_->live_images = 0;
    watcher_->fail_staging_at = c.staging_at;
    watcher_->fail_image_at = c.image_at;
    const size_t first = repository_.textures.size();

    // Image 1, in buffer view 11, is the one refused; it is read both ways.
    const std::string output = import(patterned_asset({false, true, false}));
    ASSERT_NO_THROW(allocator.task_queue().flush());

    const std::string prefix = "gltf failed to load texture 1 (buffer view 11): ";
    EXPECT_NE(output.find(prefix + c.reason), std::string::npos) << output;
    size_t reports = 0;
    for (size_t at = output.find("gltf failed"); at != std::string::npos; at = output.find("gltf failed", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, 1u) << output;
    EXPECT_EQ(watcher_->live_images, 2u);
    EXPECT_EQ(watcher_->live_staging_bytes, 0u);

    ASSERT_EQ(repository_.textures.size(), first + 4) << output;
    const auto& checkerboard = repository_.default_material.error_checkerboard_image;
    EXPECT_EQ(repository_.textures[first + 1], checkerboard);
    EXPECT_EQ(repository_.textures[first + 3], checkerboard);
    EXPECT_EQ(level0(first), pattern(0));
    EXPECT_EQ(level0(first + 2), pattern(2));
  }
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
