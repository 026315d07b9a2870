/*
 * Checks how EngineConfig::load_or_create reads a JSON configuration, or writes one when there is
 * none, by looking at the values left in EngineConfig::get(), the lines printed to stdout and the
 * bytes on disk. A table of cases drives one parameterized test, each row giving the file's text,
 * the changes expected on top of the defaults and the start of the message. Separate tests cover
 * writing, a failed write and a round trip. EngineConfig::get() is shared by all of them and
 * outlives a test, so each resets it before loading, with its sandbox already in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "foundation/engine_config.hpp"
#include "support/engine_sandbox.hpp"

namespace velmora {
namespace {

using foundation::EngineConfig;
namespace fs = std::filesystem;

// Compared byte for byte with the written file, so the four-space indent, the sorted keys and the
// missing final newline all matter. A changed default has to be changed here too.
constexpr const char* kDefaultFile = R"({
    "applicationName": "Velmora Engine",
    "enableVulkanRayTracing": true,
    "initialScene": "",
    "physicalDeviceIndex": 0,
    "useFullscreen": false,
    "useValidationLayers": false,
    "useVsync": false,
    "windowedHeight": 900,
    "windowedWidth": 1300
})";

// Binary mode keeps line endings as they are on disk, which the exact comparisons need. A file
// that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ConfigCase {
  const char* name;
  std::optional<std::string> file;          // nullopt: no file
  std::function<void(EngineConfig&)> expect;  // applied to the defaults
  const char* message;                      // expected start of the printed line
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in
// failures instead of a dump of the struct's bytes.
void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

class EngineConfigTest : public ::testing::TestWithParam<ConfigCase> {
 protected:
  // Assigns through the reference that get() returns, so values loaded by the previous case cannot
  // pass for values read in this one.
  void SetUp() override { EngineConfig::get() = EngineConfig{}; }
  // GoogleTest builds a new fixture for each case, so the sandbox is in place before SetUp and
  // before any file is written.
  testing::EngineSandbox sandbox_;
};

// Compares field by field, so that a failure names the field that differs. A field added to
// EngineConfig goes unchecked until it gets a line here.
void expect_same(const EngineConfig& actual, const EngineConfig& expected) {
  EXPECT_EQ(actual.max_directional_lights, expected.max_directional_lights);
  EXPECT_EQ(actual.max_point_lights, expected.max_point_lights);
  EXPECT_EQ(actual.max_spot_lights, expected.max_spot_lights);
  EXPECT_EQ(actual.applicationName, expected.applicationName);
  EXPECT_EQ(actual.initialScene, expected.initialScene);
  EXPECT_EQ(actual.windowedWidth, expected.windowedWidth);
  EXPECT_EQ(actual.windowedHeight, expected.windowedHeight);
  EXPECT_EQ(actual.useFullscreen, expected.useFullscreen);
  EXPECT_EQ(actual.useValidationLayers, expected.useValidationLayers);
  EXPECT_EQ(actual.useVsync, expected.useVsync);
  EXPECT_EQ(actual.enableVulkanRayTracing, expected.enableVulkanRayTracing);
  EXPECT_EQ(actual.physicalDeviceIndex, expected.physicalDeviceIndex);
}

TEST_P(EngineConfigTest, ReadsWhatTheFileHoldsAndStopsAtTheFirstTypeError) {
  const ConfigCase& c = GetParam();
  // An empty string still counts as a file: the EmptyFile case writes one of no bytes, while
  // Missing, with nullopt, writes nothing.
  if (c.file) sandbox_.write_config(*c.file);

  ::testing::internal::CaptureStdout();
  EngineConfig::load_or_create("../config.json");
  const std::string output = ::testing::internal::GetCapturedStdout();

  // Starts from fresh defaults and applies only the case's changes, so a key the load should have
  // left alone is checked as well.
  EngineConfig expected;
  c.expect(expected);
  expect_same(EngineConfig::get(), expected);
  // rfind with position 0 matches only at the start, which makes this a prefix test. An empty
  // message matches any output, so the line count below is what proves such a case silent.
  EXPECT_EQ(output.rfind(c.message, 0), 0u) << output;
  // No message means no output, an error in a present file prints one line, and a missing file
  // prints two: not found, then saved.
  const long lines = *c.message == '\0' ? 0 : (c.file ? 1 : 2);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), lines) << output;
  // A file that is present is never rewritten, whatever it holds.
  EXPECT_EQ(read_file(sandbox_.config_path()), c.file ? *c.file : std::string(kDefaultFile));
}

// For cases that must leave the defaults untouched: no file, a parse error, or a type error met
// before any value is stored.
const auto keep = [](EngineConfig&) {};

// The expectations depend on the order in which keys are read, not their order in the file:
// applicationName and initialScene come before windowedWidth, then windowedHeight, useFullscreen
// and useVsync.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineConfigTest,
    ::testing::Values(
        ConfigCase{"Missing", std::nullopt, keep,
                   "Configuration file not found, creating default configuration: ../config.json\n"
                   "Default configuration saved to: ../config.json\n"},
        ConfigCase{"OnlyWidth", R"({"windowedWidth": 800})", [](EngineConfig& e) { e.windowedWidth = 800; }, ""},
        ConfigCase{"AllKeysAnyOrderUnknownIgnored",
                   R"({"physicalDeviceIndex": 3, "useVsync": true, "initialScene": "a/b.gltf",
                       "useFullscreen": false, "enableVulkanRayTracing": false, "useValidationLayers": true,
                       "windowedHeight": 480, "windowedWidth": 640, "applicationName": "Demo",
                       "max_point_lights": 7, "extra": [1, 2]})",
                   [](EngineConfig& e) {
                     // useFullscreen is missing here because the file's false equals the default;
                     // max_point_lights is not taken from the file, so its default stays.
                     e.physicalDeviceIndex = 3;
                     e.useVsync = true;
                     e.initialScene = "a/b.gltf";
                     e.enableVulkanRayTracing = false;
                     e.useValidationLayers = true;
                     e.windowedHeight = 480;
                     e.windowedWidth = 640;
                     e.applicationName = "Demo";
                   },
                   ""},
        ConfigCase{"WidthAsString", R"({"applicationName": "A", "initialScene": "s.glb", "windowedWidth": "800",
                                        "windowedHeight": 10})",
                   [](EngineConfig& e) {
                     // windowedHeight keeps its default although its 10 is valid, because reading
                     // stopped at the string given for windowedWidth.
                     e.applicationName = "A";
                     e.initialScene = "s.glb";
                   },
                   "JSON type error in configuration file: "},
        ConfigCase{"VsyncAsNumber",
                   R"({"applicationName": "B", "windowedWidth": 10, "windowedHeight": 20, "useFullscreen": true,
                       "useVsync": 1, "enableVulkanRayTracing": false})",
                   [](EngineConfig& e) {
                     // The number given for useVsync ends the reading, so enableVulkanRayTracing
                     // stays true despite the file's false.
                     e.applicationName = "B";
                     e.windowedWidth = 10;
                     e.windowedHeight = 20;
                     e.useFullscreen = true;
                   },
                   "JSON type error in configuration file: "},
        ConfigCase{"FloatTruncatedBoolCounted", R"({"windowedWidth": 800.9, "physicalDeviceIndex": true})",
                   [](EngineConfig& e) {
                     // The fraction is dropped, not rounded: 800.9 gives 800. An integer key also
                     // takes a boolean, true becoming 1, whereas a flag refuses a number.
                     e.windowedWidth = 800;
                     e.physicalDeviceIndex = 1;
                   },
                   ""},
        ConfigCase{"NegativeIntegerKeepsLowBits", R"({"windowedHeight": -1})",
                   [](EngineConfig& e) { e.windowedHeight = 4294967295u; }, ""},
        ConfigCase{"FloatOutOfRange", R"({"windowedWidth": 1e20, "windowedHeight": 5})", keep,
                   "JSON type error in configuration file: "},
        // A number no double holds is a value of the wrong type: the keys read before it keep their values,
        // wherever they stand in the file.
        ConfigCase{"NumberNoDoubleHolds",
                   R"({"useVsync": true, "windowedHeight": 1e400, "applicationName": "C", "windowedWidth": 640})",
                   [](EngineConfig& e) {
                     // useVsync stands first in the text but is read after windowedHeight, where
                     // 1e400 stops the load, so it keeps its default.
                     e.applicationName = "C";
                     e.windowedWidth = 640;
                   },
                   "JSON type error in configuration file: [json.exception.out_of_range.406] number overflow "
                   "parsing '1e400'\n"},
        ConfigCase{"NegativeNumberNoDoubleHoldsInTheLastKey",
                   R"({"physicalDeviceIndex": -2E+999, "useValidationLayers": true, "initialScene": "s.glb"})",
                   [](EngineConfig& e) {
                     // physicalDeviceIndex comes first in the text yet is read after these two, so
                     // both are stored before its overflow is reported.
                     e.useValidationLayers = true;
                     e.initialScene = "s.glb";
                   },
                   "JSON type error in configuration file: [json.exception.out_of_range.406] number overflow "
                   "parsing '-2E+999'\n"},
        ConfigCase{"NumberNoDoubleHoldsInAFlag", R"({"windowedWidth": 5, "useFullscreen": 1e400})",
                   [](EngineConfig& e) { e.windowedWidth = 5; }, "JSON type error in configuration file: "},
        ConfigCase{"NumberNoDoubleHoldsInsideAKeysArray", R"({"windowedWidth": [1e400], "windowedHeight": 5})", keep,
                   "JSON type error in configuration file: [json.exception.type_error.302] type must be number, "
                   "but is array\n"},
        ConfigCase{"NumberNoDoubleHoldsUnderAnIgnoredKey",
                   R"({"extra": [1e400, {"deep": 2e500}], "windowedWidth": 800, "more": 3e600})",
                   [](EngineConfig& e) { e.windowedWidth = 800; }, ""},
        ConfigCase{"NumberNoDoubleHoldsReplacedByALaterDuplicate", R"({"windowedWidth": 1e400, "windowedWidth": 7})",
                   [](EngineConfig& e) { e.windowedWidth = 7; }, ""},
        ConfigCase{"NumberNoDoubleHoldsAsTheDocument", "1e400", keep,
                   "JSON type error in configuration file: [json.exception.out_of_range.406] number overflow "
                   "parsing '1e400'\n"},
        ConfigCase{"NumberNoDoubleHoldsThenBrokenJson", R"({"windowedWidth": 1e400,)", keep,
                   "JSON parse error in configuration file: "},
        ConfigCase{"StringAsFlagValue", R"({"useFullscreen": "yes"})", keep, "JSON type error in configuration file: "},
        ConfigCase{"NullValue", R"({"applicationName": null})", keep, "JSON type error in configuration file: "},
        ConfigCase{"EmptyFile", "", keep, "JSON parse error in configuration file: "},
        ConfigCase{"BrokenJson", R"({"windowedWidth": 800,)", keep, "JSON parse error in configuration file: "},
        ConfigCase{"TopLevelArray", R"([{"windowedWidth": 800}])", keep, "JSON type error in configuration file: "},
        ConfigCase{"TopLevelNumber", "42", keep, "JSON type error in configuration file: "},
        ConfigCase{"TopLevelNull", "null", keep, "JSON type error in configuration file: "}),
    [](const ::testing::TestParamInfo<ConfigCase>& p) { return std::string(p.param.name); });

TEST(EngineConfigFile, WritesCurrentValuesSortedWithNonAsciiAsIs) {
  testing::EngineSandbox sandbox;
  EngineConfig::get() = EngineConfig{};
  EngineConfig::get().applicationName = "Velmöra ☀";
  // The largest 32-bit unsigned value; passing through a signed int on the way to the file would
  // show as -1.
  EngineConfig::get().windowedWidth = 4294967295u;
  EngineConfig::load_or_create("../config.json");
  const std::string text = read_file(sandbox.config_path());
  EXPECT_EQ(text.rfind("{\n    \"applicationName\": \"Velmöra ☀\",\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"windowedWidth\": 4294967295\n}"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
}

TEST(EngineConfigFile, UnwritablePathReportsAndKeepsValues) {
  testing::EngineSandbox sandbox;
  EngineConfig::get() = EngineConfig{};
  // The parent folder does not exist, so the file cannot be created.
  const std::string path = (sandbox.root() / "no-such-folder" / "config.json").string();
  ::testing::internal::CaptureStdout();
  EngineConfig::load_or_create(path);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output, "Configuration file not found, creating default configuration: " + path +
                        "\nError: Could not create configuration file: " + path + "\n");
  EXPECT_FALSE(fs::exists(path));
  expect_same(EngineConfig::get(), EngineConfig{});
}

TEST(EngineConfigFile, ReadsAFileItWrote) {
  testing::EngineSandbox sandbox;
  EngineConfig::get() = EngineConfig{};
  EngineConfig::get().initialScene = "models/x.gltf";
  EngineConfig::get().useVsync = true;
  EngineConfig::load_or_create("../config.json");
  // A copy, not a reference, since the reset below would otherwise clear the expected values too.
  const EngineConfig written = EngineConfig::get();
  // Without this reset the comparison would pass even if the second load read nothing. The first
  // load found no file and wrote one; this one has to read it.
  EngineConfig::get() = EngineConfig{};
  EngineConfig::load_or_create("../config.json");
  expect_same(EngineConfig::get(), written);
}

}  // namespace
}  // namespace velmora
