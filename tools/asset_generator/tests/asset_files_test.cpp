#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <string_view>

#include "asset_generator.hpp"
#include "asset_manifest.hpp"
#include "file_io.hpp"
#include "foundation/luminance_unit.hpp"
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
struct FirstRun {
  FirstRun() {
    ::testing::internal::CaptureStdout();
    written = generate_assets(folder.path() / "assets").written;
    output = ::testing::internal::GetCapturedStdout();
  }
  TempFolder folder{"velmora-assets-test"};
  std::vector<std::filesystem::path> written;
  std::string output;
};

const FirstRun& first_run() {
  static const FirstRun run;
  return run;
}

class GeneratedAssets : public ::testing::Test {
 protected:
  static std::filesystem::path assets() { return first_run().folder.path() / "assets"; }
};

struct ImageExpectation {
  const char* file;
  int width;
  int height;
  int channels;
  bool hdr;
};

TEST_F(GeneratedAssets, FirstRunWritesEveryFileLoadableWithItsSizeAndChannels) {
  const std::string& output = first_run().output;
  ASSERT_EQ(first_run().written.size(), asset_file_names().size());
  for (const char* name : asset_file_names()) {
    EXPECT_TRUE(std::filesystem::is_regular_file(assets() / name)) << name;
    EXPECT_NE(output.find("Generated " + (assets() / name).string() + "\n"), std::string::npos) << name;
  }
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 6);
  // Nothing else is left behind but the record: no scratch or partial files.
  const auto files = read_all(assets());
  EXPECT_EQ(files.size(), asset_file_names().size() + 1);
  // The record names every file with this version and the hash of its bytes.
  const AssetManifest manifest = read_manifest(assets() / kManifestFile);
  EXPECT_EQ(manifest.size(), asset_file_names().size());
  for (const char* name : asset_file_names()) {
    ASSERT_TRUE(manifest.contains(name)) << name;
    EXPECT_EQ(manifest.at(name), (ManifestEntry{kGeneratorVersion, content_hash(files.at(name))})) << name;
  }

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
  const AssetRun again = generate_assets(assets());
  EXPECT_TRUE(again.written.empty());
  EXPECT_TRUE(again.kept.empty());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read_all(assets()), before);

  // Only the missing files are made again, byte for byte as before; the
  // irradiance map is made without its environment being written.
  for (const char* name : {kRotationNoiseFile, kIrradianceFile, kMusicFile}) {
    std::filesystem::remove(assets() / name);
  }
  ::testing::internal::CaptureStdout();
  const auto remade = generate_assets(assets()).written;
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(remade.size(), 3u);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3);
  EXPECT_EQ(read_all(assets()), before);
}

// The sky's files hold relative radiance, as an HDR panorama does, so that
// the engine, which takes 1 as its luminance unit, lights a scene alike from
// either. A clear sky's zenith is some 2 000 to 8 000 cd/m², and it sends some
// 10 000 to 30 000 lux to the ground.
TEST_F(GeneratedAssets, TheSkysFilesHoldRelativeRadianceOfOrderOne) {
  struct Map {
    std::vector<float> rgb;
    int width = 0;
    // Mean luminance of the top row, straight up.
    double zenith() const {
      double sum = 0.0;
      for (int x = 0; x < width; ++x) {
        const float* p = &rgb[static_cast<std::size_t>(x) * 3];
        sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
      }
      return sum / width;
    }
  };
  const auto load = [](const std::filesystem::path& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    float* pixels = stbi_loadf(path.string().c_str(), &width, &height, &channels, 3);
    Map map;
    if (pixels == nullptr) return map;
    map.rgb.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
    map.width = width;
    stbi_image_free(pixels);
    return map;
  };
  constexpr double kUnit = foundation::kLuminanceUnit;
  const Map environment = load(assets() / kEnvironmentFile);
  const Map irradiance = load(assets() / kIrradianceFile);
  ASSERT_FALSE(environment.rgb.empty());
  ASSERT_FALSE(irradiance.rgb.empty());
  EXPECT_GT(environment.zenith() * kUnit, 2000.0);
  EXPECT_LT(environment.zenith() * kUnit, 8000.0);
  // The irradiance map holds the cosine-weighted mean radiance, E / pi.
  const double sky_on_ground = std::numbers::pi * irradiance.zenith();
  EXPECT_GT(sky_on_ground * kUnit, 10000.0);
  EXPECT_LT(sky_on_ground * kUnit, 30000.0);
  for (const Map* map : {&environment, &irradiance}) {
    const auto [low, high] = std::minmax_element(map->rgb.begin(), map->rgb.end());
    EXPECT_GE(*low, 0.0f);
    EXPECT_LT(*high, 4.0f);
  }
}

// A copy of the generated folder whose files and record a test changes.
class ExistingAssets : public GeneratedAssets {
 public:
  void SetUp() override {
    std::filesystem::copy(assets(), copy_.path() / "assets");
    generated_ = read_all(here());
  }
  std::filesystem::path here() const { return copy_.path() / "assets"; }
  std::filesystem::path file(const char* name) const { return here() / name; }

  AssetRun run() {
    ::testing::internal::CaptureStdout();
    AssetRun result = generate_assets(here());
    output_ = ::testing::internal::GetCapturedStdout();
    return result;
  }
  // How many lines name the file as not made by this version, with the way to have it made again.
  long kept_notices(const char* name) const {
    const std::string line = "Kept " + file(name).string() +
                             ": it was not made by this version of the asset generator; delete it to have it made "
                             "again.\n";
    long count = 0;
    for (auto at = output_.find(line); at != std::string::npos; at = output_.find(line, at + 1)) ++count;
    return count;
  }

  TempFolder copy_{"velmora-assets-existing"};
  std::map<std::string, std::vector<std::uint8_t>> generated_;
  std::string output_;
};

TEST_F(ExistingAssets, AFileAnOlderVersionRecordedIsMadeAgainAndRecordedAnew) {
  // The old sky, as an older version wrote and recorded it.
  const std::vector<std::uint8_t> old_sky = {'o', 'l', 'd'};
  write_file(file(kEnvironmentFile), old_sky);
  AssetManifest manifest = read_manifest(file(kManifestFile));
  manifest[kEnvironmentFile] = {kGeneratorVersion - 1, content_hash(old_sky)};
  write_file(file(kManifestFile), format_manifest(manifest));

  const AssetRun result = run();
  EXPECT_EQ(result.written, std::vector{file(kEnvironmentFile)});
  EXPECT_TRUE(result.kept.empty());
  EXPECT_EQ(output_,
            "Generated " + file(kEnvironmentFile).string() + " again: an older version of the generator made it\n");
  EXPECT_EQ(read_all(here()), generated_) << "the file and its record are this version's again";
}

// The irradiance map as the last version before the record wrote it, in cd/m².
const std::filesystem::path kIrradianceBeforeTheRecord =
    std::filesystem::path(VELMORA_ASSET_TEST_DATA) / "irradiance_before_the_record.hdr";

// Mean luminance of an HDR file's pixels.
double mean_luminance(const std::filesystem::path& path) {
  int width = 0;
  int height = 0;
  int channels = 0;
  float* pixels = stbi_loadf(path.string().c_str(), &width, &height, &channels, 3);
  if (pixels == nullptr) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < width * height; ++i) {
    sum += 0.2126 * pixels[3 * i] + 0.7152 * pixels[3 * i + 1] + 0.0722 * pixels[3 * i + 2];
  }
  stbi_image_free(pixels);
  return sum / (width * height);
}

// A folder from before the record: the files its earlier versions wrote are
// known by their bytes and made again, the old sky in cd/m² among them; a
// file none of them wrote is kept.
TEST_F(ExistingAssets, FilesFromBeforeTheRecordAreKnownByTheirBytesAndMadeAgain) {
  // The old map is the one the engine's upload would scale a second time.
  EXPECT_NEAR(mean_luminance(kIrradianceBeforeTheRecord) / mean_luminance(file(kIrradianceFile)),
              foundation::kLuminanceUnit, 0.02 * foundation::kLuminanceUnit);
  std::filesystem::remove(file(kManifestFile));
  write_file(file(kIrradianceFile), read_file(kIrradianceBeforeTheRecord));
  const std::vector<std::uint8_t> own = {'o', 'w', 'n'};
  write_file(file(kEnvironmentFile), own);

  const AssetRun result = run();
  std::vector<std::filesystem::path> remade;
  for (const char* name : asset_file_names()) {
    if (std::string_view(name) == kEnvironmentFile) continue;
    remade.push_back(file(name));
    EXPECT_NE(output_.find("Generated " + file(name).string() + " again: an older version of the generator made it\n"),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(result.written, remade);
  EXPECT_EQ(result.kept, std::vector{file(kEnvironmentFile)});
  EXPECT_EQ(kept_notices(kEnvironmentFile), 1);
  EXPECT_EQ(std::count(output_.begin(), output_.end(), '\n'), 6);

  // Every file but the user's is this version's, and recorded as such.
  const AssetManifest manifest = read_manifest(file(kManifestFile));
  for (const char* name : asset_file_names()) {
    if (std::string_view(name) == kEnvironmentFile) {
      EXPECT_EQ(read_file(file(name)), own);
      EXPECT_FALSE(manifest.contains(name));
    } else {
      EXPECT_EQ(read_file(file(name)), generated_.at(name)) << name;
      ASSERT_TRUE(manifest.contains(name)) << name;
      EXPECT_EQ(manifest.at(name), (ManifestEntry{kGeneratorVersion, content_hash(generated_.at(name))})) << name;
    }
  }
  const AssetRun again = run();
  EXPECT_TRUE(again.written.empty());
  EXPECT_EQ(again.kept, std::vector{file(kEnvironmentFile)});
}

TEST_F(ExistingAssets, FilesItDidNotMakeAreKeptAndNamedOnceARun) {
  struct Case {
    const char* name;
    std::function<void(ExistingAssets&)> change;
    std::vector<const char*> kept;
  };
  const std::vector<std::uint8_t> own = {'o', 'w', 'n'};
  const std::vector<Case> cases = {
      {"a user's own environment in place of the recorded one",
       [&](ExistingAssets& t) {
         write_file(t.file(kEnvironmentFile), own);
         write_file(t.file(kIrradianceFile), own);
       },
       {kEnvironmentFile, kIrradianceFile}},
      {"this version's sky without its record, bytes no earlier version wrote",
       [](ExistingAssets& t) {
         AssetManifest manifest = read_manifest(t.file(kManifestFile));
         manifest.erase(kEnvironmentFile);
         manifest.erase(kIrradianceFile);
         write_file(t.file(kManifestFile), format_manifest(manifest));
       },
       {kEnvironmentFile, kIrradianceFile}},
      {"a record line that does not parse, for bytes no earlier version wrote",
       [](ExistingAssets& t) {
         AssetManifest manifest = read_manifest(t.file(kManifestFile));
         const ManifestEntry sky = manifest.at(kEnvironmentFile);
         manifest.erase(kEnvironmentFile);
         std::vector<std::uint8_t> text = format_manifest(manifest);
         const std::string bad = fmt::format("{} {} {:x}\n", kEnvironmentFile, sky.version, sky.hash >> 4);
         text.insert(text.end(), bad.begin(), bad.end());
         write_file(t.file(kManifestFile), text);
       },
       {kEnvironmentFile}},
      {"a file a newer version made",
       [](ExistingAssets& t) {
         AssetManifest manifest = read_manifest(t.file(kManifestFile));
         manifest[kBrdfLutFile].version = kGeneratorVersion + 1;
         write_file(t.file(kManifestFile), format_manifest(manifest));
       },
       {kBrdfLutFile}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove_all(here());
    SetUp();
    test.change(*this);
    const auto before = read_all(here());
    for (int pass = 0; pass < 2; ++pass) {
      const AssetRun result = run();
      EXPECT_TRUE(result.written.empty());
      std::vector<std::filesystem::path> expected;
      for (const char* name : test.kept) expected.push_back(file(name));
      std::sort(expected.begin(), expected.end());
      std::vector<std::filesystem::path> kept = result.kept;
      std::sort(kept.begin(), kept.end());
      EXPECT_EQ(kept, expected);
      for (const char* name : test.kept) EXPECT_EQ(kept_notices(name), 1) << name;
      EXPECT_EQ(std::count(output_.begin(), output_.end(), '\n'), static_cast<long>(test.kept.size()));
      for (const char* name : asset_file_names()) {
        EXPECT_EQ(read_file(file(name)), before.at(name)) << name << " is kept as it was";
      }
    }
    // Once deleted, it is made again and no longer named.
    const char* deleted = test.kept.front();
    std::filesystem::remove(file(deleted));
    const AssetRun remade = run();
    EXPECT_EQ(remade.written, std::vector{file(deleted)});
    EXPECT_EQ(kept_notices(deleted), 0);
    EXPECT_EQ(read_file(file(deleted)), generated_.at(deleted));
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(AssetManifest, ReadsWhatItWritesAndSkipsLinesThatDoNotParse) {
  TempFolder folder("velmora-assets-manifest");
  const AssetManifest manifest = {{"a.hdr", {3, 0x0123456789abcdefull}}, {"b.png", {1, 0xffffffffffffffffull}}};
  write_file(folder.path() / "m.txt", format_manifest(manifest));
  EXPECT_EQ(read_manifest(folder.path() / "m.txt"), manifest);

  const std::string text =
      "# comment\n"
      "good.png 2 00000000000000ff\n"
      "short_hash.png 2 ff\n"
      "no_version.png x 00000000000000ff\n"
      "extra.png 2 00000000000000ff more\n"
      "fields.png 2\n";
  write_file(folder.path() / "bad.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(read_manifest(folder.path() / "bad.txt"), (AssetManifest{{"good.png", {2, 0xffull}}}));
  EXPECT_TRUE(read_manifest(folder.path() / "missing.txt").empty());
  // FNV-1a's published values.
  EXPECT_EQ(content_hash({}), 0xcbf29ce484222325ull);
  EXPECT_EQ(content_hash({'a'}), 0xaf63dc4c8601ec8cull);
}

TEST(AssetGenerator, FailsClearlyWhenTheFolderCannotBeMade) {
  TempFolder folder("velmora-assets-blocked");
  write_file(folder.path() / "file", {1, 2, 3});
  EXPECT_THROW(generate_assets(folder.path() / "file" / "assets"), std::filesystem::filesystem_error);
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
