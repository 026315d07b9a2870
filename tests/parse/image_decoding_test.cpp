#include "graphics/gpu/image_decoding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/image_files.hpp"

namespace velmora {
namespace {

using namespace graphics;
namespace fs = std::filesystem;

std::vector<unsigned char> pattern_rgba(int width, int height) {
  std::vector<unsigned char> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgba.insert(rgba.end(), {static_cast<unsigned char>(x * 40), static_cast<unsigned char>(y * 50),
                               static_cast<unsigned char>(x * y * 7 + 3), static_cast<unsigned char>(255 - x - y)});
    }
  }
  return rgba;
}

std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The message of what `call` throws, or "" when it does not.
template <typename Call>
std::string thrown_by(Call call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

class ImageDecoding : public ::testing::Test {
 protected:
  // A PNG whose header reads but whose compressed body is garbage.
  fs::path corrupt_png() {
    const fs::path path = folder_ / "corrupt.png";
    testing::write_png(path, 6, 5, pattern_rgba(6, 5));
    std::vector<unsigned char> bytes = read_file(path);
    for (size_t i = 45; i + 12 < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(0xA5 ^ i);
    write_file(path, bytes);
    return path;
  }

  testing::TempFolder folder_;
};

TEST_F(ImageDecoding, PngAndBmpFilesDecodeToTheirTexels) {
  const auto rgba = pattern_rgba(6, 5);
  testing::write_png(folder_ / "a.png", 6, 5, rgba);
  const ImageData png = load_image_rgba8(folder_ / "a.png");
  EXPECT_EQ(png.width, 6u);
  EXPECT_EQ(png.height, 5u);
  EXPECT_EQ(png.channels, 4u);
  EXPECT_EQ(png.pixels, rgba);

  // BMP without alpha: the decoder gives opaque pixels.
  std::vector<unsigned char> rgb, opaque;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    opaque.insert(opaque.end(), {rgba[i], rgba[i + 1], rgba[i + 2], 255});
  }
  testing::write_bmp(folder_ / "a.bmp", 6, 5, 3, rgb);
  const ImageData bmp = load_image_rgba8(folder_ / "a.bmp");
  EXPECT_EQ(bmp.width, 6u);
  EXPECT_EQ(bmp.height, 5u);
  EXPECT_EQ(bmp.pixels, opaque);
}

TEST_F(ImageDecoding, HdrFilesDecodeToLinearFloatsWithTheirOwnChannelCount) {
  std::vector<float> rgb;
  for (int i = 0; i < 4 * 2; ++i) rgb.insert(rgb.end(), {0.5f * i, 2.0f, 0.125f});
  testing::write_hdr(folder_ / "sky.hdr", 4, 2, rgb);
  const HdrImageData hdr = load_hdr_image(folder_ / "sky.hdr");
  EXPECT_EQ(hdr.width, 4u);
  EXPECT_EQ(hdr.height, 2u);
  EXPECT_EQ(hdr.channels, 3u);
  ASSERT_EQ(hdr.pixels.size(), rgb.size());
  // RGBE keeps 8 bits of mantissa for the largest component.
  for (size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(hdr.pixels[i], rgb[i], 4.0f / 256.0f) << i;

  // An 8-bit file through the float decoder: its own channel count, linear values.
  testing::write_png(folder_ / "grey.png", 2, 2, std::vector<unsigned char>(16, 255));
  const HdrImageData from_png = load_hdr_image(folder_ / "grey.png");
  EXPECT_EQ(from_png.channels, 4u);
  EXPECT_NEAR(from_png.pixels[0], 1.0f, 1e-6f);
}

TEST_F(ImageDecoding, HeaderReadsGiveTheSizeAndAlwaysFourChannels) {
  testing::write_bmp(folder_ / "b.bmp", 3, 7, 3, std::vector<unsigned char>(3 * 7 * 3, 9));
  const ImageInfo info = read_image_info(folder_ / "b.bmp");
  EXPECT_EQ(info.width, 3u);
  EXPECT_EQ(info.height, 7u);
  EXPECT_EQ(info.channels, 4u);
  EXPECT_TRUE(info.ok);

  const auto bytes = read_file(folder_ / "b.bmp");
  const ImageInfo from_memory = read_image_info_from_memory(bytes.data(), bytes.size(), 1, 1);
  EXPECT_EQ(from_memory.width, 3u);
  EXPECT_EQ(from_memory.channels, 3u);  // the file's own count
  EXPECT_TRUE(from_memory.ok);

  const std::vector<unsigned char> raw(64, 1);
  const ImageInfo unknown = read_image_info_from_memory(raw.data(), raw.size(), 4, 4);
  EXPECT_EQ(unknown.width, 4u);
  EXPECT_EQ(unknown.height, 4u);
  EXPECT_EQ(unknown.channels, 4u);
  EXPECT_FALSE(unknown.ok);
  EXPECT_FALSE(read_image_info_from_memory(nullptr, 0, 2, 2).ok);
}

TEST_F(ImageDecoding, FilesThatCannotBeReadOrDecodedFailNamingTheFile) {
  const fs::path missing = folder_ / "missing.png";
  const fs::path text = folder_ / "notes.png";
  write_file(text, {'h', 'e', 'l', 'l', 'o'});
  const fs::path corrupt = corrupt_png();
  EXPECT_EQ(thrown_by([&] { read_image_info(missing); }), "Failed to read image info from file: " + missing.string());
  EXPECT_EQ(thrown_by([&] { read_image_info(text); }), "Failed to read image info from file: " + text.string());
  EXPECT_EQ(thrown_by([&] { load_image_rgba8(missing); }), "Failed to read image info from file: " + missing.string());
  EXPECT_EQ(thrown_by([&] { load_image_rgba8(corrupt); }), "Failed to load image from file: " + corrupt.string());
  EXPECT_EQ(thrown_by([&] { load_hdr_image(corrupt); }), "Failed to load HDR image from file: " + corrupt.string());
  EXPECT_EQ(thrown_by([&] { load_hdr_image(text); }), "Failed to read image info from file: " + text.string());
}

TEST_F(ImageDecoding, TruncatedFilesFailToDecode) {
  testing::write_png(folder_ / "full.png", 16, 16, pattern_rgba(16, 16));
  testing::write_bmp(folder_ / "full.bmp", 16, 16, 3, std::vector<unsigned char>(16 * 16 * 3, 77));
  for (const char* name : {"full.png", "full.bmp"}) {
    auto bytes = read_file(folder_ / name);
    bytes.resize(bytes.size() / 2);
    const fs::path cut = folder_ / (std::string("cut-") + name);
    write_file(cut, bytes);
    EXPECT_TRUE(read_image_info(cut).ok) << name;
    const std::string message = thrown_by([&] { load_image_rgba8(cut); });
    // stb fills a BMP cut short with zeros; a PNG cut short does not decode.
    if (std::string(name) == "full.png") {
      EXPECT_EQ(message, "Failed to load image from file: " + cut.string());
    } else {
      EXPECT_EQ(message, "");
      EXPECT_EQ(load_image_rgba8(cut).pixels.size(), 16u * 16 * 4);
    }
  }
}

TEST_F(ImageDecoding, EncodedBytesDecodeAndRawBytesAreTakenAsTheyAre) {
  const auto rgba = pattern_rgba(3, 2);
  testing::write_png(folder_ / "c.png", 3, 2, rgba);
  const ImageData decoded = load_image_rgba8_from_memory(read_file(folder_ / "c.png"), 9, 9);
  EXPECT_EQ(decoded.width, 3u);
  EXPECT_EQ(decoded.height, 2u);
  EXPECT_EQ(decoded.pixels, rgba);

  const auto raw = pattern_rgba(4, 4);
  const ImageData taken = load_image_rgba8_from_memory(raw, 4, 4);
  EXPECT_EQ(taken.width, 4u);
  EXPECT_EQ(taken.channels, 4u);
  EXPECT_EQ(taken.pixels, raw);

  // More bytes than the image holds: the image's share only.
  auto longer = raw;
  longer.insert(longer.end(), 10, 0xEE);
  EXPECT_EQ(load_image_rgba8_from_memory(longer, 4, 4).pixels, raw);
}

TEST_F(ImageDecoding, ShortOrCorruptBytesFailWithTheMemoryMessage) {
  const std::string message = "Failed to load image data from memory.";
  const auto raw = pattern_rgba(4, 4);
  const std::vector<unsigned char> short_raw(raw.begin(), raw.end() - 1);
  EXPECT_EQ(thrown_by([&] { load_image_rgba8_from_memory(short_raw, 4, 4); }), message);
  EXPECT_EQ(thrown_by([&] { load_image_rgba8_from_memory({}, 4, 4); }), message);
  EXPECT_EQ(thrown_by([&] { load_image_rgba8_from_memory(raw, 0, 4); }), message);
  EXPECT_EQ(thrown_by([&] { load_image_rgba8_from_memory(read_file(corrupt_png()), 4, 4); }), message);

  testing::write_png(folder_ / "d.png", 16, 16, pattern_rgba(16, 16));
  auto truncated = read_file(folder_ / "d.png");
  truncated.resize(truncated.size() / 2);
  EXPECT_TRUE(read_image_info_from_memory(truncated.data(), truncated.size(), 1, 1).ok);
  EXPECT_EQ(thrown_by([&] { load_image_rgba8_from_memory(truncated, 16, 16); }), message);
}

TEST(CubeFaceSize, OnlyMapsExactlyTwiceAsWideAsHighAreAccepted) {
  const fs::path path = "maps/sky.hdr";
  EXPECT_EQ(cube_face_size({2048, 1024, 4, true}, path), 512u);
  EXPECT_EQ(cube_face_size({4, 2, 4, true}, path), 1u);
  for (const ImageInfo info : {ImageInfo{1026, 512, 4, true}, ImageInfo{1024, 1024, 4, true},
                               ImageInfo{1022, 512, 4, true}, ImageInfo{2, 1, 4, true}, ImageInfo{0, 0, 4, true}}) {
    EXPECT_EQ(thrown_by([&] { cube_face_size(info, path); }),
              "Cube map image must be twice as wide as high (at least 4 x 2): maps/sky.hdr is " +
                  std::to_string(info.width) + " x " + std::to_string(info.height));
  }
}

}  // namespace
}  // namespace velmora
