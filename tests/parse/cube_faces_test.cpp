#include "graphics/gpu/cube_faces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/geometric.hpp>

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

// A smooth panorama (each texel its own direction) shows no seam: the step
// between the two texels on either side of a face edge is no larger than the
// step to the next texel inside the face. Sampling each face at its texel
// corners instead puts the last texel of some faces a whole texel short of
// the edge, so their neighbours across it lie two texels away.
TEST(CubeFaces, TexelsAcrossAFaceEdgeDifferNoMoreThanNeighboursInsideAFace) {
  constexpr int a = 32;
  const PixelImage source = float_image(4 * a, 2 * a, testing::equirectangular_direction_texels(4 * a, 2 * a));
  const PixelImage faces = convert_vertical_cross_to_cube_faces(convert_equirectangular_to_vertical_cross(source));
  ASSERT_EQ(faces.width, a);
  const auto value = [&](int layer, int column, int row) {
    float rgba[4];
    std::memcpy(rgba, faces.data.data() + ((size_t(layer) * a + row) * a + column) * 16, 16);
    return glm::vec3(rgba[0], rgba[1], rgba[2]);
  };

  int edges = 0;
  for (int layer = 0; layer < 6; ++layer) {
    for (int along = 0; along < a; ++along) {
      // The four edges: from each border texel one step out of the face, one step in.
      struct Step {
        int column, row, inward_column, inward_row, outside_column, outside_row;
      };
      const Step steps[] = {{0, along, 1, along, -1, along},
                            {a - 1, along, a - 2, along, a, along},
                            {along, 0, along, 1, along, -1},
                            {along, a - 1, along, a - 2, along, a}};
      for (const Step& step : steps) {
        const testing::CubeTexel across =
            testing::cube_texel(testing::texel_direction(layer, a, step.outside_column, step.outside_row), a);
        ASSERT_NE(across.layer, layer);
        const glm::vec3 here = value(layer, step.column, step.row);
        const float inside = glm::distance(here, value(layer, step.inward_column, step.inward_row));
        const float seam = glm::distance(here, value(across.layer, across.column, across.row));
        EXPECT_LE(seam, 1.1f * inside) << "layer " << layer << " texel (" << step.column << ", " << step.row
                                       << ") and layer " << across.layer << " texel (" << across.column << ", "
                                       << across.row << ")";
        ++edges;
      }
    }
  }
  EXPECT_EQ(edges, 6 * 4 * a);
}

// Panoramas face +x at their centre column and -z at their quarter column,
// and the photograph is not mirrored: a marker's left edge stays on the left
// of a viewer looking at it from the centre of the cube, head up (+y).
TEST(CubeFaces, PanoramaMarkersLandOnTheirFacesTheRightWayRound) {
  constexpr int kWidth = 256, kHeight = 128, a = kWidth / 4;
  struct Marker {
    const char* name;
    float u0, u1, v0, v1;  // the marker's extent in the image
    int layer;             // the face it must land on
    glm::vec3 axis;        // that face's axis
  };
  // Each marker red, with a green strip along its left edge.
  const Marker markers[] = {{"centre column, at the horizon", 0.5f, 0.54f, 0.45f, 0.55f, 0, {1.0f, 0.0f, 0.0f}},
                            {"quarter column, top half", 0.25f, 0.29f, 0.3f, 0.4f, 5, {0.0f, 0.0f, -1.0f}}};
  std::vector<float> rgb(size_t(kWidth) * kHeight * 3, 0.0f);
  for (const Marker& marker : markers) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const float u = (float(x) + 0.5f) / kWidth, v = (float(y) + 0.5f) / kHeight;
        if (u < marker.u0 || u > marker.u1 || v < marker.v0 || v > marker.v1) continue;
        const bool left_strip = u < marker.u0 + 0.3f * (marker.u1 - marker.u0);
        rgb[(size_t(y) * kWidth + x) * 3 + (left_strip ? 1 : 0)] = 1.0f;
      }
    }
  }
  const PixelImage faces =
      convert_vertical_cross_to_cube_faces(convert_equirectangular_to_vertical_cross(float_image(kWidth, kHeight, rgb)));
  ASSERT_EQ(faces.width, a);

  for (const Marker& marker : markers) {
    SCOPED_TRACE(marker.name);
    // Summed directions of the marker's red and green texels, and the faces they lie on.
    glm::vec3 red(0.0f), green(0.0f);
    int red_count = 0, green_count = 0, elsewhere = 0;
    for (int layer = 0; layer < 6; ++layer) {
      for (int row = 0; row < a; ++row) {
        for (int column = 0; column < a; ++column) {
          float rgba[4];
          std::memcpy(rgba, faces.data.data() + ((size_t(layer) * a + row) * a + column) * 16, 16);
          const glm::vec3 d = testing::texel_direction(layer, a, column, row);
          // The markers lie 90 degrees apart: each is judged in its own half of the sphere.
          if (glm::dot(d, marker.axis) <= 0.5f) continue;
          if (rgba[0] > 0.5f) {
            red += d;
            ++red_count;
            elsewhere += layer != marker.layer;
          }
          if (rgba[1] > 0.5f) {
            green += d;
            ++green_count;
            elsewhere += layer != marker.layer;
          }
        }
      }
    }
    ASSERT_GT(red_count, 4);
    ASSERT_GT(green_count, 2);
    EXPECT_EQ(elsewhere, 0);
    // The viewer faces the marker's middle, head up: right = forward x up.
    const glm::vec3 forward = glm::normalize(red + green);
    red = glm::normalize(red);
    green = glm::normalize(green);
    const glm::vec3 right = glm::normalize(glm::cross(forward, glm::vec3(0.0f, 1.0f, 0.0f)));
    EXPECT_LT(glm::dot(green - red, right), 0.0f) << "the left edge shows on the viewer's right: mirrored";
    // Where the marker sits: u = 0.5 + atan2(dz, dx) / 2 pi, latitude up from the middle row.
    const float u = 0.5f + std::atan2(forward.z, forward.x) / (2.0f * 3.14159265f);
    const float v = 0.5f - std::asin(forward.y) / 3.14159265f;
    EXPECT_NEAR(u, 0.5f * (marker.u0 + marker.u1), 0.01f);
    EXPECT_NEAR(v, 0.5f * (marker.v0 + marker.v1), 0.02f);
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
