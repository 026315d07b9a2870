/*
 * Uploads pictures from files and from memory through the resource allocator and compares what the
 * GPU then holds with what went in. create_image settles the extent and queues the upload; the
 * texels arrive when the task queue is flushed, so the tests flush before they read back. Source
 * files go into the fixture's temporary folder and must stay there until that flush, which decodes
 * them. The last test uses a second allocator with a tiny staging budget to watch the queue submit
 * early.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/error_checkerboard.hpp"
#include "foundation/luminance_unit.hpp"
#include "support/cube_directions.hpp"
#include "support/image_files.hpp"
#include "support/read_back.hpp"
#include "support/resource_fixture.hpp"

namespace velmora {
namespace {

using foundation::ImageInstance;
using foundation::ImageTemplate;
using foundation::ImageType;
using foundation::TextureType;
namespace fs = std::filesystem;

// The channels differ from texel to texel, so swapped channels, rows or columns show up: the texel
// at x 2, y 1 is (62, 17, 3, 202). The casts keep the low eight bits, so red wraps at x 9 (279
// becomes 23); the tests stay at six columns or fewer.
std::vector<unsigned char> pattern_rgba(uint32_t width, uint32_t height) {
  std::vector<unsigned char> rgba;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      rgba.insert(rgba.end(), {static_cast<unsigned char>(x * 31), static_cast<unsigned char>(y * 17),
                               static_cast<unsigned char>(x ^ y), static_cast<unsigned char>(200 + x)});
    }
  }
  return rgba;
}

// Gives back an empty vector if the file cannot be opened. Binary mode keeps line-ending
// translation from altering the bytes.
std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ImageUpload : public testing::ResourceFixture {
 protected:
  std::shared_ptr<ImageInstance> from_file(const fs::path& path, bool mipmapped = false) {
    ImageTemplate t(path.stem().string());
    t.set_initial_value(path);
    t.mipmapped = mipmapped;
    return allocator_->create_image(std::move(t));
  }

  // Width and height describe raw RGBA bytes; for an encoded picture its header overrules them.
  // Callers may pass a temporary vector, which is gone before the flush.
  std::shared_ptr<ImageInstance> from_bytes(const std::vector<unsigned char>& bytes, uint32_t width, uint32_t height) {
    ImageTemplate t("Bytes");
    t.set_image_size(width, height, 0).set_initial_data(bytes.data(), bytes.size());
    return allocator_->create_image(std::move(t));
  }

  std::vector<unsigned char> texels(const ImageInstance& image, uint32_t level = 0) {
    return testing::read_back_image(gpu_, *allocator_, image, level, 0, VK_FORMAT_R8G8B8A8_UNORM);
  }

  testing::TempFolder folder_;
};

TEST_F(ImageUpload, RawRgbaBytesRoundTrip) {
  const auto raw = pattern_rgba(4, 4);
  const auto image = from_bytes(raw, 4, 4);
  EXPECT_EQ(image->image_template.format, VK_FORMAT_R16G16B16A16_SFLOAT);  // the template as given
  EXPECT_EQ(image->extent.width, 4u);
  EXPECT_EQ(allocator_->task_queue().pending(), 1u);
  allocator_->task_queue().flush();
  EXPECT_EQ(allocator_->task_queue().pending(), 0u);
  EXPECT_EQ(texels(*image), raw);
}

TEST_F(ImageUpload, PngAndBmpFilesArriveAsTheirTexelsWhateverTheTemplateFormat) {
  const auto rgba = pattern_rgba(5, 3);
  testing::write_png(folder_ / "albedo.png", 5, 3, rgba);
  std::vector<unsigned char> rgb, opaque;
  // A BMP written with three channels has no alpha, so 255 is expected in its place: (31, 0, 1,
  // 201) comes back as (31, 0, 1, 255).
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    opaque.insert(opaque.end(), {rgba[i], rgba[i + 1], rgba[i + 2], 255});
  }
  testing::write_bmp(folder_ / "noise.bmp", 5, 3, 3, rgb);

  const auto png = from_file(folder_ / "albedo.png");
  const auto bmp = from_file(folder_ / "noise.bmp");
  EXPECT_EQ(png->extent.width, 5u);
  EXPECT_EQ(png->extent.height, 3u);
  // The tracked layout is already the final one while the upload is still queued.
  EXPECT_EQ(png->current_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // Two images queued before one flush both arrive.
  EXPECT_EQ(allocator_->task_queue().pending(), 2u);
  allocator_->task_queue().flush();
  EXPECT_EQ(texels(*png), rgba);
  EXPECT_EQ(texels(*bmp), opaque);
}

TEST_F(ImageUpload, EncodedBytesTakeTheSizeOfTheirHeader) {
  const auto rgba = pattern_rgba(6, 2);
  testing::write_png(folder_ / "embedded.png", 6, 2, rgba);
  // The 64 by 64 given here is wrong on purpose: as raw RGBA it would call for 16384 bytes, and
  // the 6 by 2 of the header must win.
  const auto image = from_bytes(read_file(folder_ / "embedded.png"), 64, 64);
  EXPECT_EQ(image->extent.width, 6u);
  EXPECT_EQ(image->extent.height, 2u);
  allocator_->task_queue().flush();
  EXPECT_EQ(texels(*image), rgba);
}

TEST_F(ImageUpload, MipChainOf512By256HasTenLevelsEndingInTheConstantColour) {
  const std::vector<unsigned char> colour = {200, 100, 50, 255};
  std::vector<unsigned char> rgba;
  // Averaging equal texels gives the same value, so the smaller levels can be compared exactly.
  // Nine halvings take 512 down to 1, which makes levels 0 to 9.
  for (int i = 0; i < 512 * 256; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
  testing::write_png(folder_ / "flat.png", 512, 256, rgba);
  const auto image = from_file(folder_ / "flat.png", /*mipmapped=*/true);
  allocator_->task_queue().flush();
  // Level 9 is 1 x 1; the layers' tracked layout is checked by the validation layers on read-back.
  EXPECT_EQ(texels(*image, 9), colour);
  // Level 8 is 512 >> 8 by 256 >> 8, so 2 by 1 texels in eight bytes.
  EXPECT_EQ(texels(*image, 8), (std::vector<unsigned char>{200, 100, 50, 255, 200, 100, 50, 255}));
}

TEST_F(ImageUpload, AMipmappedOneByOneImageEndsShaderReadOnly) {
  const std::vector<unsigned char> texel = {1, 2, 3, 4};
  ImageTemplate t("Dot");
  // A chain from 1 by 1 has a single level, so there is nothing to halve, yet the texel must still
  // end up readable.
  t.set_image_size(1, 1, 0).set_initial_data(texel.data(), texel.size());
  t.mipmapped = true;
  const auto image = allocator_->create_image(std::move(t));
  allocator_->task_queue().flush();
  EXPECT_EQ(texels(*image), texel);
}

TEST_F(ImageUpload, AnImageThatDoesNotDecodeIsReplacedAndTheOthersStillArrive) {
  const auto good = pattern_rgba(4, 4);
  testing::write_png(folder_ / "good.png", 4, 4, good);
  testing::write_png(folder_ / "bad.png", 6, 4, pattern_rgba(6, 4));
  auto bytes = read_file(folder_ / "bad.png");
  // A PNG's signature and size header take its first 33 bytes and its closing chunk the last 12.
  // Both stay whole, so the size 6 by 4 can still be read while the pixel data no longer decodes.
  for (size_t i = 45; i + 12 < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(0x5A ^ i);
  // The stream is a temporary, closed at the end of this statement, so the new bytes are written
  // out before from_file looks at them.
  std::ofstream(folder_ / "bad.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  const auto bad = from_file(folder_ / "bad.png", /*mipmapped=*/true);
  // 63 bytes, one short of the 64 that 4 by 4 RGBA needs.
  const auto short_raw = from_bytes(std::vector<unsigned char>(4 * 4 * 4 - 1, 9), 4, 4);
  // Queued behind both failures, to show that they do not stop the queue.
  const auto after = from_file(folder_ / "good.png");

  ::testing::internal::CaptureStdout();
  allocator_->task_queue().flush();
  const std::string output = ::testing::internal::GetCapturedStdout();
  // The whole output is compared, so the messages must come in queue order with nothing else
  // printed.
  EXPECT_EQ(output, "Failed to load image from file: " + (folder_ / "bad.png").string() +
                        " Uploading the error checkerboard in its place.\n"
                        "Failed to load image data from memory. Uploading the error checkerboard in its place.\n");
  EXPECT_EQ(allocator_->task_queue().pending(), 0u);
  EXPECT_EQ(texels(*bad), foundation::error_checkerboard_pixels(6, 4));
  EXPECT_EQ(texels(*short_raw), foundation::error_checkerboard_pixels(4, 4));
  EXPECT_EQ(texels(*after), good);
}

TEST_F(ImageUpload, CubeLayersHoldTheDirectionsOfVulkansCubeFacesWithinOneTexel) {
  constexpr int a = 8;
  testing::write_hdr(folder_ / "directions.hdr", 4 * a, 2 * a, testing::equirectangular_direction_texels(4 * a, 2 * a));
  ImageTemplate t("Directions");
  t.set_image_type(TextureType::Color, VK_FORMAT_R32G32B32A32_SFLOAT, ImageType::Cubemap)
      .set_initial_value(folder_ / "directions.hdr");
  const auto cube = allocator_->create_image(std::move(t));
  allocator_->task_queue().flush();
  for (uint32_t layer = 0; layer < 6; ++layer) {
    const auto bytes = testing::read_back_image(gpu_, *allocator_, *cube, 0, layer, VK_FORMAT_R32G32B32A32_SFLOAT);
    // 8 x 8 texels of four floats are 1024 bytes. A shorter result must end the test here, before
    // the copies below read past it.
    ASSERT_EQ(bytes.size(), size_t{a} * a * 16);
    for (int row = 0; row < a; ++row) {
      for (int column = 0; column < a; ++column) {
        float rgba[4];
        std::memcpy(rgba, bytes.data() + (size_t(row) * a + column) * 16, 16);
        // The upload puts the file's relative values in the luminance unit.
        for (int c = 0; c < 3; ++c) rgba[c] /= foundation::kLuminanceUnit;
        EXPECT_LE(testing::texel_distance(static_cast<int>(layer), a, column, row, testing::decode_direction(rgba)),
                  1.0f)
            << "layer " << layer << " row " << row << " column " << column;
        EXPECT_NEAR(rgba[3], 1.0f, 1e-5f);  // blended, so within rounding
      }
    }
  }
}

// Uploads decoded at the flush (files, raw bytes, a cube map) keep to the
// staging budget too: one that would pass it submits those queued before it.
TEST_F(ImageUpload, QueuedUploadsAreSubmittedBeforeTheyWouldPassTheStagingBudget) {
  const auto rgba = pattern_rgba(4, 4);  // 64 bytes of staging
  testing::write_png(folder_ / "a.png", 4, 4, rgba);
  constexpr int a = 2;
  testing::write_hdr(folder_ / "sky.hdr", 4 * a, 2 * a, testing::equirectangular_direction_texels(4 * a, 2 * a));
  // One 64 byte image fits into 100, two would need 128. Queueing the second therefore submits the
  // first, and one upload stays pending throughout the loop.
  graphics::ResourceAllocator budgeted(&gpu_, /*staging_budget=*/100);
  // Cleans up on an early exit too. Locals go in reverse order, so the images and the cube below
  // are released first, then this runs, then budgeted is destroyed.
  struct Cleanup {
    graphics::ResourceAllocator& allocator;
    ~Cleanup() { allocator.cleanup(); }
  } cleanup{budgeted};

  std::vector<std::shared_ptr<ImageInstance>> images;
  for (int i = 0; i < 3; ++i) {
    ImageTemplate t(fmt::format("Image {}", i));
    if (i == 1) {
      t.set_initial_value(folder_ / "a.png");
    } else {
      t.set_image_size(4, 4, 0).set_initial_data(rgba.data(), rgba.size());
    }
    images.push_back(budgeted.create_image(std::move(t)));
    EXPECT_EQ(budgeted.task_queue().pending(), 1u) << "after image " << i;
    EXPECT_LE(budgeted.task_queue().queued_staging(), 100u);
  }
  ImageTemplate sky("Sky");
  sky.set_image_type(TextureType::Color, VK_FORMAT_R32G32B32A32_SFLOAT, ImageType::Cubemap)
      .set_initial_value(folder_ / "sky.hdr");
  const auto cube = budgeted.create_image(std::move(sky));
  // Six faces of 2 x 2 RGBA floats: more than the budget, so alone.
  EXPECT_EQ(budgeted.task_queue().pending(), 1u);
  // 384 bytes in one upload, let through although it passes the budget, after the 64 waiting bytes
  // were submitted.
  EXPECT_EQ(budgeted.task_queue().queued_staging(), 6u * 2 * 2 * 16);
  budgeted.task_queue().flush();
  for (const auto& image : images) EXPECT_EQ(texels(*image), rgba) << image->name;
  EXPECT_EQ(testing::read_back_image(gpu_, *allocator_, *cube, 0, 0, VK_FORMAT_R32G32B32A32_SFLOAT).size(),
            size_t{2} * 2 * 16);
}

}  // namespace
}  // namespace velmora
