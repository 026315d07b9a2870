#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <map>
#include <string>

#include "asset_generator.hpp"
#include "file_io.hpp"
#include "mp3_encoder.hpp"
#include "temp_folder.hpp"

namespace velmora::asset_generator {
namespace {

using testing::TempFolder;

std::map<std::string, std::vector<std::uint8_t>> read_all(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// The whole generator into a fresh folder, once for the tests of this program.
class GeneratedAssets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder("velmora-assets-test");
    ::testing::internal::CaptureStdout();
    written_ = generate_missing_assets(folder_->path() / "assets");
    output_ = ::testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::filesystem::path assets() { return folder_->path() / "assets"; }

  static TempFolder* folder_;
  static std::vector<std::filesystem::path> written_;
  static std::string output_;
};
TempFolder* GeneratedAssets::folder_ = nullptr;
std::vector<std::filesystem::path> GeneratedAssets::written_;
std::string GeneratedAssets::output_;

struct ImageExpectation {
  const char* file;
  int width;
  int height;
  int channels;
  bool hdr;
};

TEST_F(GeneratedAssets, FirstRunWritesEveryFileLoadableWithItsSizeAndChannels) {
  ASSERT_EQ(written_.size(), asset_file_names().size());
  for (const char* name : asset_file_names()) {
    EXPECT_TRUE(std::filesystem::is_regular_file(assets() / name)) << name;
    EXPECT_NE(output_.find((assets() / name).string() + "\n"), std::string::npos) << name;
  }
  EXPECT_EQ(std::count(output_.begin(), output_.end(), '\n'), 6);
  // Nothing else is left behind: no scratch or partial files.
  EXPECT_EQ(read_all(assets()).size(), asset_file_names().size());

  const ImageExpectation expectations[] = {
      {kRotationNoiseFile, 4, 4, 3, false},
      {kBlueNoiseFile, 512, 512, 4, false},
      {kBrdfLutFile, kBrdfLutSize, kBrdfLutSize, 3, false},
      {kEnvironmentFile, 2048, 1024, 3, true},
      {kIrradianceFile, 64, 32, 3, true},
  };
  for (const ImageExpectation& expected : expectations) {
    SCOPED_TRACE(expected.file);
    const std::string path = (assets() / expected.file).string();
    int width = 0;
    int height = 0;
    int channels = 0;
    ASSERT_EQ(stbi_info(path.c_str(), &width, &height, &channels), 1) << stbi_failure_reason();
    EXPECT_EQ(width, expected.width);
    EXPECT_EQ(height, expected.height);
    EXPECT_EQ(channels, expected.channels);
    EXPECT_EQ(stbi_is_hdr(path.c_str()), expected.hdr ? 1 : 0);
    // Decoded as the engine does: RGBA8 for the plain images, RGB floats for the maps.
    void* pixels = expected.hdr ? static_cast<void*>(stbi_loadf(path.c_str(), &width, &height, &channels, 3))
                                : static_cast<void*>(stbi_load(path.c_str(), &width, &height, &channels, 4));
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    stbi_image_free(pixels);
  }
}

TEST_F(GeneratedAssets, SecondRunWritesNothingAndRemadeFilesAreIdentical) {
  const auto before = read_all(assets());

  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(generate_missing_assets(assets()).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read_all(assets()), before);

  // Only the missing files are made again, byte for byte as before; the
  // irradiance map is made without its environment being written.
  for (const char* name : {kRotationNoiseFile, kIrradianceFile, kMusicFile}) {
    std::filesystem::remove(assets() / name);
  }
  ::testing::internal::CaptureStdout();
  const auto remade = generate_missing_assets(assets());
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(remade.size(), 3u);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3);
  EXPECT_EQ(read_all(assets()), before);
}

TEST(AssetGenerator, FailsClearlyWhenTheFolderCannotBeMade) {
  TempFolder folder("velmora-assets-blocked");
  write_file(folder.path() / "file", {1, 2, 3});
  EXPECT_THROW(generate_missing_assets(folder.path() / "file" / "assets"), std::filesystem::filesystem_error);
}

// The program takes exactly the folder; it runs from build/bin like the tests.
TEST(AssetGeneratorProgram, NeedsOneFolderAndReportsFailureInItsStatus) {
  TempFolder folder("velmora-assets-program");
  write_file(folder.path() / "file", {1, 2, 3});
  EXPECT_EQ(run_program({"./velmora_asset_generator"}), 2);
  EXPECT_EQ(run_program({"./velmora_asset_generator", "a", "b"}), 2);
  EXPECT_EQ(run_program({"./velmora_asset_generator", (folder.path() / "file" / "assets").string()}), 1);
}

}  // namespace
}  // namespace velmora::asset_generator
