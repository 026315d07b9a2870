#include "graphics/gpu/cube_faces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/cube_directions.hpp"

namespace velmora {
namespace {

using graphics::convert_equirectangular_to_vertical_cross;
using graphics::convert_vertical_cross_to_cube_faces;
using graphics::PixelImage;

PixelImage float_image(int width, int height, const std::vector<float>& rgb) {
  PixelImage image = PixelImage::make(width, height, 1, 4, PixelImage::kFloat32, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float* p = rgb.data() + (size_t(y) * width + x) * 3;
      image.set_pixel(image, x, y, {p[0], p[1], p[2], 1.0f});
    }
  }
  return image;
}

TEST(CubeFaces, ALatLongMapOfWidth4096GivesSixFacesOf1024) {
  const PixelImage source = PixelImage::make(4096, 2048, 1, 1, PixelImage::kUnorm8, 0);
  const PixelImage cross = convert_equirectangular_to_vertical_cross(source);
  EXPECT_EQ(cross.width, 3072);
  EXPECT_EQ(cross.height, 4096);
  EXPECT_EQ(cross.depth, 1);
  EXPECT_EQ(cross.channels, 1);
  EXPECT_EQ(cross.cube_faces, 0u);
  const PixelImage faces = convert_vertical_cross_to_cube_faces(cross);
  EXPECT_EQ(faces.width, 1024);
  EXPECT_EQ(faces.height, 1024);
  EXPECT_EQ(faces.depth, 6);
  EXPECT_EQ(faces.cube_faces, 1u);
  EXPECT_EQ(faces.data.size(), 6u * 1024 * 1024);
}

TEST(CubeFaces, WidthsNotAMultipleOfFourDropTheRemainder) {
  const PixelImage source = PixelImage::make(1026, 513, 1, 4, PixelImage::kUnorm8, 0);
  const PixelImage faces = convert_vertical_cross_to_cube_faces(convert_equirectangular_to_vertical_cross(source));
  EXPECT_EQ(faces.width, 256);
  EXPECT_EQ(faces.height, 256);
}

TEST(CubeFaces, ASourceThatAlreadyHoldsFacesGivesNothing) {
  PixelImage source = PixelImage::make(8, 4, 1, 4, PixelImage::kFloat32, 0);
  source.cube_faces = 1;
  const PixelImage cross = convert_equirectangular_to_vertical_cross(source);
  EXPECT_EQ(cross.width, 0);
  EXPECT_EQ(cross.height, 0);
  EXPECT_EQ(cross.depth, 1);
  EXPECT_EQ(cross.channels, 3);
  EXPECT_EQ(cross.component_type, PixelImage::kUnorm8);
  EXPECT_TRUE(cross.data.empty());
  const PixelImage faces = convert_vertical_cross_to_cube_faces(cross);
  EXPECT_EQ(faces.width, 0);
  EXPECT_EQ(faces.height, 0);
  EXPECT_EQ(faces.depth, 6);
  EXPECT_TRUE(faces.data.empty());
}

// Reads near the poles and the seam stay inside the source: the sanitizers
// would report any read past it. Small and odd sizes included.
TEST(CubeFaces, EveryReadStaysInsideTheSource) {
  const std::pair<int, int> sizes[] = {{4, 2}, {6, 3}, {7, 3}, {8, 4}, {13, 6}, {64, 32}, {4, 1}, {5, 0}};
  for (const auto& [width, height] : sizes) {
    for (int type : {PixelImage::kUnorm8, PixelImage::kFloat32}) {
      PixelImage source = PixelImage::make(width, height, 1, 3, type, 0);
      for (unsigned char& byte : source.data) byte = 0x3F;
      const PixelImage faces = convert_vertical_cross_to_cube_faces(convert_equirectangular_to_vertical_cross(source));
      EXPECT_EQ(faces.width, width / 4);
      EXPECT_EQ(faces.data.size(), size_t(width / 4) * (width / 4) * 6 * 3 * (type == PixelImage::kFloat32 ? 4 : 1));
    }
  }
}

TEST(CubeFaces, EachLayerHoldsTheDirectionsOfItsVulkanFaceWithinOneTexel) {
  constexpr int a = 8;
  const PixelImage source = float_image(4 * a, 2 * a, testing::equirectangular_direction_texels(4 * a, 2 * a));
  const PixelImage faces = convert_vertical_cross_to_cube_faces(convert_equirectangular_to_vertical_cross(source));
  ASSERT_EQ(faces.width, a);
  for (int layer = 0; layer < 6; ++layer) {
    for (int row = 0; row < a; ++row) {
      for (int column = 0; column < a; ++column) {
        float rgba[4];
        std::memcpy(rgba, faces.data.data() + ((size_t(layer) * a + row) * a + column) * 16, 16);
        EXPECT_LE(testing::texel_distance(layer, a, column, row, testing::decode_direction(rgba)), 1.0f)
            << "layer " << layer << " row " << row << " column " << column;
      }
    }
  }
}

TEST(PixelImage, EightBitPixelsTruncateAndKeepTheLowByte) {
  PixelImage image = PixelImage::make(2, 1, 1, 4, PixelImage::kUnorm8, 0);
  image.set_pixel(image, 1, 0, {1.0f, 0.999f, 1.5f, -0.5f});
  EXPECT_EQ(image.data[4], 255);
  EXPECT_EQ(image.data[5], 254);
  EXPECT_EQ(image.data[6], 126);  // 382 & 0xFF
  EXPECT_EQ(image.data[7], 129);  // -127 & 0xFF
  image.set_pixel(image, 0, 0, {1e30f, std::nanf(""), 0.0f, 0.5f});
  EXPECT_EQ(image.data[0], 0);
  EXPECT_EQ(image.data[1], 0);
  EXPECT_EQ(image.data[3], 127);
  const auto pixel = image.get_pixel(image, 1, 0);
  EXPECT_FLOAT_EQ(pixel[0], 1.0f);
  EXPECT_FLOAT_EQ(pixel[1], 254.0f / 255.0f);
}

TEST(PixelImage, AccessorsTouchOnlyTheImagesOwnChannels) {
  PixelImage two = PixelImage::make(2, 2, 1, 2, PixelImage::kFloat32, 0);
  two.set_pixel(two, 1, 1, {0.25f, 0.5f, 0.75f, 1.0f});
  EXPECT_EQ(two.data.size(), 2u * 2 * 2 * 4);
  const auto pixel = two.get_pixel(two, 1, 1);
  EXPECT_EQ(pixel[0], 0.25f);
  EXPECT_EQ(pixel[1], 0.5f);
  EXPECT_EQ(pixel[2], 0.0f);
  EXPECT_EQ(pixel[3], 0.0f);
  float stored[2];
  std::memcpy(stored, two.data.data() + 2 * (1 + 1 * 2) * 4, 8);
  EXPECT_EQ(stored[1], 0.5f);

  PixelImage six = PixelImage::make(1, 1, 1, 6, PixelImage::kUnorm8, 0);
  six.set_pixel(six, 0, 0, {1, 1, 1, 1});
  EXPECT_EQ(six.data, (std::vector<unsigned char>{255, 255, 255, 255, 0, 0}));
}

}  // namespace
}  // namespace velmora
