#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "application/gltf/gltf_reader.hpp"
#include "application/import/asset_loader.hpp"
#include "material/material_fixture.hpp"
#include "support/image_decode_counter.hpp"
#include "support/png_bytes.hpp"
#include "support/read_back.hpp"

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
  EXPECT_NE(output.find("gltf failed to load texture broken\n"), std::string::npos) << output;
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

}  // namespace
}  // namespace velmora
