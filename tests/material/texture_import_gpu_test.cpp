#include <gtest/gtest.h>

#include <vector>

#include "application/import/asset_loader.hpp"
#include "material/material_fixture.hpp"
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

}  // namespace
}  // namespace velmora
