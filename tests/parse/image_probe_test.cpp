/*
 * Checks image_bytes_decode on whole, cut-off, empty, null and non-image input. One test builds
 * its PNG in memory; the other reads files from the shared directory through read_shared and
 * compares each verdict with a table.
 */
#include "application/import/image_probe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/png_bytes.hpp"

namespace velmora {
namespace {

using application::image_bytes_decode;

std::vector<unsigned char> read_shared(const std::string& name) {
  std::ifstream file(std::filesystem::path(VELMORA_SHARED_DIR) / "gltf/invalid/base/image" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ImageProbe, AcceptsWholeImagesAndRefusesWhatCannotDecode) {
  const std::vector<unsigned char> png = testing::patterned_png(32, 32);
  // Above 100 bytes, both cuts below truly shorten the file yet keep its header: the PNG signature
  // and IHDR chunk take 33 bytes, fewer than 40 or half the size.
  ASSERT_GT(png.size(), 100u);
  EXPECT_TRUE(image_bytes_decode(png.data(), png.size()));

  // The header survives, the body does not.
  EXPECT_FALSE(image_bytes_decode(png.data(), png.size() / 2));
  EXPECT_FALSE(image_bytes_decode(png.data(), 40));
  EXPECT_FALSE(image_bytes_decode(png.data(), 0));
  EXPECT_FALSE(image_bytes_decode(nullptr, 10));

  const std::vector<unsigned char> raw(64, 0x7F);  // raw pixels are no image file
  EXPECT_FALSE(image_bytes_decode(raw.data(), raw.size()));
}

TEST(ImageProbe, TellsTheValidatorsImagesApart) {
  struct Case {
    const char* file;
    bool decodes;
  };
  for (const Case& c : {Case{"magenta.png", true}, Case{"cyan.jpg", true}, Case{"npot.png", true},
                        Case{"png_eos.png", false}, Case{"unrecognized_format.png", false},
                        Case{"invalid_image_data.jpg", false}}) {
    const std::vector<unsigned char> bytes = read_shared(c.file);
    // A file that failed to open reads as empty, which would let the false rows pass without
    // testing their image.
    ASSERT_FALSE(bytes.empty()) << c.file;
    EXPECT_EQ(image_bytes_decode(bytes.data(), bytes.size()), c.decodes) << c.file;
  }
}

}  // namespace
}  // namespace velmora
