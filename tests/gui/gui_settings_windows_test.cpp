/*
 * Drives the settings windows through simulated input and checks that an edit changes the intended
 * bytes of the render config and no others. A table row becomes a SettingCase, and the
 * parameterised test opens the window, operates the widget, applies the row's expectation to a
 * snapshot taken beforehand and compares the two configs as raw memory. Widgets that do not fit a
 * row, such as vector sliders, colour pickers and a checkbox stored outside the config, have tests
 * of their own on a derived fixture. In both, frames have to run after a visibility flag changes,
 * because ImGui knows a window only once it has been drawn.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cctype>
#include <cstring>
#include <string>
#include <functional>
#include <ostream>
#include <vector>

#include "application/gui/editor_conversions.hpp"
#include "gui/gui_test_fixture.hpp"

namespace velmora::testing {
namespace {

using namespace foundation;

// One settings widget driven as a user would: typed into with Ctrl+click,
// clicked (a checkbox), or chosen from (a combo).
struct SettingCase {
  // Must equal the widget's label exactly, since the helpers below also use it as the ID path. The
  // pointer is kept until the test runs, so it has to refer to static text.
  const char* name;
  // Pointer to the TestGui member that makes the window appear; the test sets it to true.
  bool TestGui::*flag;
  const char* window;
  const char* header;  // a collapsing header closed by default, or null
  // Labels hashed in turn from the window down to the widget. A collapsing header adds nothing to
  // an ImGui ID, so a widget under one still needs a single entry.
  std::vector<const char*> id_path;
  const char* typed;   // typed text; null for a click
  // Zero is a real choice, as in "Phase Type", so a combo is recognised by `combo_item` being set
  // and not by this index.
  int combo_index;     // with `combo_item`, for a combo
  const char* combo_item;
  // Receives the snapshot, not the live config, and must make every change the widget is expected
  // to make; a field left out shows up as a mismatch.
  std::function<void(RenderConfig&)> expect;  // what the edit makes of the defaults
};

// Names the case in test listings by its widget.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

// Byte for byte, padding included: the checks compare every byte.
void copy_bytes(RenderConfig& to, const RenderConfig& from) { std::memcpy(&to, &from, sizeof(RenderConfig)); }

// googletest builds a new fixture object for each case, so a row starts from a fresh setup and
// does not depend on the rows before it.
class SettingsWindowTest : public GuiFrameTest, public ::testing::WithParamInterface<SettingCase> {
 protected:
  SettingsWindowTest() {
    // With these two off, neither window can lie over the widget a test is about to click.
    gui_.show_help_ = false;
    gui_.show_scene_graph_ = false;
    // The tests stretch their windows to a height of 1500. One opened at ImGui's default position
    // of (60, 60) then ends at y = 1560, still inside the display.
    ImGui::GetIO().DisplaySize = ImVec2(kWidth, 1600.0f);  // room for every widget of the tallest window
  }
};

// Comparing whole configs catches both an edit that never arrived and one that also touched a
// neighbouring field.
TEST_P(SettingsWindowTest, TheWidgetWritesItsFieldAndNothingElse) {
  const SettingCase& c = GetParam();
  // Taken before the first frame and filled as raw bytes. An ordinary copy may leave padding
  // different, and the final comparison would then fail on bytes no field owns.
  RenderConfig expected;
  copy_bytes(expected, config_);
  // `c.flag` binds before `.*`, so this sets whichever member of `gui_` the case points to.
  gui_.*c.flag = true;
  harness_.run_frames(2);
  // Setting a size by window name does nothing while no such window exists, so this has to follow
  // the frames above.
  ImGui::SetWindowSize(c.window, ImVec2(420.0f, 1500.0f));
  // Widgets under a closed header are not submitted and could not be found. The click toggles the
  // header, so it must happen exactly once.
  if (c.header != nullptr) {
    ASSERT_TRUE(harness_.click_item(c.window, {c.header})) << c.header;
  }

  // A combo case has no typed text either, so it has to be told apart before the plain click in
  // the last branch.
  if (c.combo_item != nullptr) {
    ASSERT_TRUE(harness_.choose_in_combo(c.window, c.id_path, c.combo_index, c.combo_item));
  } else if (c.typed != nullptr) {
    ASSERT_TRUE(harness_.type_into(c.window, c.id_path, c.typed));
  } else {
    ASSERT_TRUE(harness_.click_item(c.window, c.id_path));
  }
  // For "ISO" the widget was given "800", and this puts 800.0f into the snapshot, which should
  // then match the live config again.
  c.expect(expected);
  // Takes the live value, so this field cannot cause a mismatch in the comparison below, whichever
  // case is running.
  expected.luminance.time_coeff = config_.luminance.time_coeff;  // checked by its own case below
  // The comparison cannot judge this field after the line above, so its own case checks the typed
  // 0.5 here. The names are compared by content, as equal literals need not share an address.
  if (std::strcmp(c.name, "time_coeff") == 0) {
    EXPECT_EQ(config_.luminance.time_coeff, 0.5f);
  }
  // Works on bytes, so an expectation has to produce the same float bits as the typed text, not
  // merely a close value.
  EXPECT_EQ(std::memcmp(&config_, &expected, sizeof(RenderConfig)), 0) << c.name;
}

bool TestGui::*const kAdaptation = &TestGui::show_light_adaptation_;
bool TestGui::*const kSky = &TestGui::show_sky_;
// Used together with `kSkyWindow`: the grid settings are drawn into the same window as the sky
// settings.
bool TestGui::*const kGrid = &TestGui::show_grid_;
bool TestGui::*const kShading = &TestGui::show_shading_;
bool TestGui::*const kHdr = &TestGui::show_hdr_;
constexpr const char* kAdaptationWindow = "Exposure & Light Adaptation";
constexpr const char* kSkyWindow = "Sky & Atmosphere";
// ImGui puts widgets submitted outside any Begin/End pair into this fallback window.
constexpr const char* kHdrWindow = "Debug##Default";  // the HDR header has no window of its own
// This and the next are header labels inside the "Shading" window, passed as `header` so that the
// test opens them first.
constexpr const char* kVolumetric = "Volumetric Lighting Settings";
constexpr const char* kSsao = "SSAO Settings";

// The widget's label with only its letters and digits, as gtest names allow.
std::string case_name(const ::testing::TestParamInfo<SettingCase>& param) {
  // "Aperture (f-stop)" becomes "Aperturefstop". Names must stay unique within one instantiation;
  // "Shadow Mode" may appear in two, because their prefixes differ.
  std::string name;
  for (const char* p = param.param.name; *p != 0; ++p) {
    // Passing a negative char to isalnum is undefined, hence the cast.
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

// Leaves `combo_item` null, so the test reaches its typing branch.
SettingCase typed(const char* name, bool TestGui::*flag, const char* window, const char* header, const char* text,
                  std::function<void(RenderConfig&)> expect) {
  return SettingCase{name, flag, window, header, {name}, text, 0, nullptr, std::move(expect)};
}
// Leaves both the text and the combo item null, which selects the plain click.
SettingCase clicked(const char* name, bool TestGui::*flag, const char* window, const char* header,
                    std::function<void(RenderConfig&)> expect) {
  return SettingCase{name, flag, window, header, {name}, nullptr, 0, nullptr, std::move(expect)};
}
// A non-null `item` is what selects the combo branch, so it must be given even when the index
// alone would identify the choice.
SettingCase chosen(const char* name, bool TestGui::*flag, const char* window, const char* header, int index,
                   const char* item, std::function<void(RenderConfig&)> expect) {
  return SettingCase{name, flag, window, header, {name}, nullptr, index, item, std::move(expect)};
}

// The two log luminance rows build their expectation with the application's own setters, so they
// hold whatever stored form those setters give -12 and 3. The `time_coeff` row expects nothing
// here because the test body checks it.
INSTANTIATE_TEST_SUITE_P(
    LightAdaptation, SettingsWindowTest,
    ::testing::Values(
        typed("min_log_lum", kAdaptation, kAdaptationWindow, nullptr, "-12",
              [](RenderConfig& e) { application::set_min_log_lum(e.luminance, -12.0f); }),
        typed("max_log_lum", kAdaptation, kAdaptationWindow, nullptr, "3",
              [](RenderConfig& e) { application::set_max_log_lum(e.luminance, 3.0f); }),
        typed("time_coeff", kAdaptation, kAdaptationWindow, nullptr, "0.5", [](RenderConfig&) {}),
        typed("ISO", kAdaptation, kAdaptationWindow, nullptr, "800", [](RenderConfig& e) { e.hdr.iso = 800.0f; }),
        typed("Shutter (s)", kAdaptation, kAdaptationWindow, nullptr, "0.5",
              [](RenderConfig& e) { e.hdr.shutter = 0.5f; }),
        typed("Aperture (f-stop)", kAdaptation, kAdaptationWindow, nullptr, "8",
              [](RenderConfig& e) { e.hdr.aperture = 8.0f; }),
        // Typed past the slider's end: held at the bound.
        typed("EV Compensation", kAdaptation, kAdaptationWindow, nullptr, "-9",
              [](RenderConfig& e) { e.hdr.ev_compensation = -4.0f; })),
    case_name);

// The grid rows raise only the grid flag and still look in the sky window. "Shadow Mode" here
// writes `sky_mode`, while the widget of the same label in the "Shading" window writes
// `lighting.shadow_mode`; the window argument keeps them apart.
INSTANTIATE_TEST_SUITE_P(
    SkyAndGrid, SettingsWindowTest,
    ::testing::Values(
        typed("Rayleigh Red", kSky, kSkyWindow, nullptr, "0.000004",
              [](RenderConfig& e) { e.skybox.rayleigh.x = 0.000004f; }),
        typed("Rayleigh Green", kSky, kSkyWindow, nullptr, "0.000002",
              [](RenderConfig& e) { e.skybox.rayleigh.y = 0.000002f; }),
        typed("Rayleigh Blue", kSky, kSkyWindow, nullptr, "0.5",  // clamped to the slider's 0.00001
              [](RenderConfig& e) { e.skybox.rayleigh.z = 0.00001f; }),
        chosen("Shadow Mode", kSky, kSkyWindow, nullptr, 1, "Environment Map",
               [](RenderConfig& e) { e.skybox.sky_mode = 1; }),
        typed("Ozone Red", kSky, kSkyWindow, nullptr, "0.0005", [](RenderConfig& e) { e.skybox.ozone.x = 0.0005f; }),
        typed("Ozone Green", kSky, kSkyWindow, nullptr, "0.001", [](RenderConfig& e) { e.skybox.ozone.y = 0.001f; }),
        typed("Ozone Blue", kSky, kSkyWindow, nullptr, "0.00005",
              [](RenderConfig& e) { e.skybox.ozone.z = 0.00005f; }),
        typed("Mie Red", kSky, kSkyWindow, nullptr, "0.00001", [](RenderConfig& e) { e.skybox.mie.x = 0.00001f; }),
        typed("Mie Green", kSky, kSkyWindow, nullptr, "0.00003", [](RenderConfig& e) { e.skybox.mie.y = 0.00003f; }),
        typed("Mie Blue", kSky, kSkyWindow, nullptr, "0.00004", [](RenderConfig& e) { e.skybox.mie.z = 0.00004f; }),
        typed("Major Line Width", kGrid, kSkyWindow, nullptr, "0.05",
              [](RenderConfig& e) { e.grid.major_line_width = 0.05f; }),
        typed("Minor Line Width", kGrid, kSkyWindow, nullptr, "0.02",
              [](RenderConfig& e) { e.grid.minor_line_width = 0.02f; }),
        typed("Axis Line Width", kGrid, kSkyWindow, nullptr, "0.09",
              [](RenderConfig& e) { e.grid.axis_line_width = 0.09f; }),
        typed("Major Grid Division", kGrid, kSkyWindow, nullptr, "2",
              [](RenderConfig& e) { e.grid.major_grid_division = 2.0f; }),
        typed("Axis Dash Scale", kGrid, kSkyWindow, nullptr, "1.5",
              [](RenderConfig& e) { e.grid.axis_dash_scale = 1.5f; })),
    case_name);

// A click flips a checkbox, so these expectations depend on the defaults: "Always Opaque" must
// start true to end false, and the two view options must start false. For the combos the stored
// value is the item's index, so "Only Spot Light" at 3 gives `shading_mode` 3.
INSTANTIATE_TEST_SUITE_P(
    Shading, SettingsWindowTest,
    ::testing::Values(
        clicked("Always Opaque", kShading, "Shading", nullptr, [](RenderConfig& e) { e.always_opaque = false; }),
        clicked("View AABBs", kShading, "Shading", nullptr, [](RenderConfig& e) { e.view_aabbs = true; }),
        clicked("View Mesh Bounds", kShading, "Shading", nullptr, [](RenderConfig& e) { e.view_mesh_bounds = true; }),
        chosen("Shadow Mode", kShading, "Shading", nullptr, 1, "Off",
               [](RenderConfig& e) { e.lighting.shadow_mode = 1; }),
        chosen("Shading Mode", kShading, "Shading", nullptr, 3, "Only Spot Light",
               [](RenderConfig& e) { e.lighting.shading_mode = 3; }),
        chosen("IBL Mode", kShading, "Shading", nullptr, 2, "Only Specular",
               [](RenderConfig& e) { e.lighting.ibl_mode = 2; }),
        chosen("Debug Mode", kShading, "Shading", nullptr, 7, "Metal",
               [](RenderConfig& e) { e.lighting.debug_mode = 7; })),
    case_name);

// "Enable Spatial Filtering" is a number and not a checkbox, so it is typed as 0. The "Phase Type"
// row expects only `phase_type` to change, which means switching to 0 must leave
// `phase_anisotropy` as it was.
INSTANTIATE_TEST_SUITE_P(
    Volumetric, SettingsWindowTest,
    ::testing::Values(
        typed("Jitter Scale", kShading, "Shading", kVolumetric, "0.5",
              [](RenderConfig& e) { e.volumetric.jitter_scale = 0.5f; }),
        typed("Density Modifier", kShading, "Shading", kVolumetric, "2",
              [](RenderConfig& e) { e.volumetric.density_modifier = 2.0f; }),
        typed("Noise Scale", kShading, "Shading", kVolumetric, "0.5",
              [](RenderConfig& e) { e.volumetric.noise_scale = 0.5f; }),
        chosen("Noise Type", kShading, "Shading", kVolumetric, 1, "Interleaved Noise",
               [](RenderConfig& e) { e.volumetric.noise_type = 1; }),
        typed("Noise Position Multiplier", kShading, "Shading", kVolumetric, "2",
              [](RenderConfig& e) { e.volumetric.noise_position_multiplier = 2.0f; }),
        typed("Noise Speed Multiplier", kShading, "Shading", kVolumetric, "0.5",
              [](RenderConfig& e) { e.volumetric.noise_speed_multiplier = 0.5f; }),
        typed("Height Fog Density", kShading, "Shading", kVolumetric, "1",
              [](RenderConfig& e) { e.volumetric.height_fog_density = 1.0f; }),
        typed("Height Fog Falloff", kShading, "Shading", kVolumetric, "0.25",
              [](RenderConfig& e) { e.volumetric.height_fog_falloff = 0.25f; }),
        typed("Box Fog Density", kShading, "Shading", kVolumetric, "0.5",
              [](RenderConfig& e) { e.volumetric.box_fog_density = 0.5f; }),
        typed("Enable Spatial Filtering", kShading, "Shading", kVolumetric, "0",
              [](RenderConfig& e) { e.volumetric.enable_spatial_filtering = 0; }),
        typed("Scattering Factor", kShading, "Shading", kVolumetric, "0.125",
              [](RenderConfig& e) { e.volumetric.scattering_factor = 0.125f; }),
        // The default phase type 3 reads the anisotropy as a droplet size.
        typed("Droplet Size", kShading, "Shading", kVolumetric, "10",
              [](RenderConfig& e) { e.volumetric.phase_anisotropy = 10.0f; }),
        chosen("Phase Type", kShading, "Shading", kVolumetric, 0, "Henyey-Greenstein",
               [](RenderConfig& e) { e.volumetric.phase_type = 0; })),
    case_name);

// Some of these settings sit directly in the config, such as `ssao_quality` and `blur_radius`, and
// others in its `ssao` member. "Enable SSAO" expects a default of true, "Show SSAO" one of false.
INSTANTIATE_TEST_SUITE_P(
    Ssao, SettingsWindowTest,
    ::testing::Values(
        clicked("Enable SSAO", kShading, "Shading", kSsao, [](RenderConfig& e) { e.enable_ssao = false; }),
        typed("SSAO Quality", kShading, "Shading", kSsao, "3", [](RenderConfig& e) { e.ssao_quality = 3; }),
        clicked("Show SSAO", kShading, "Shading", kSsao, [](RenderConfig& e) { e.ssao.show_ssao = true; }),
        typed("Blur Radius", kShading, "Shading", kSsao, "2", [](RenderConfig& e) { e.blur_radius = 2.0f; }),
        typed("Blur Depth Threshold", kShading, "Shading", kSsao, "0.5",
              [](RenderConfig& e) { e.blur_depth_threshold = 0.5f; }),
        typed("Scale", kShading, "Shading", kSsao, "2", [](RenderConfig& e) { e.ssao.scale = 2.0f; }),
        typed("Bias", kShading, "Shading", kSsao, "0.25", [](RenderConfig& e) { e.ssao.bias = 0.25f; }),
        typed("Radius", kShading, "Shading", kSsao, "0.25", [](RenderConfig& e) { e.ssao.radius = 0.25f; }),
        typed("Attenuation Scale", kShading, "Shading", kSsao, "1.5",
              [](RenderConfig& e) { e.ssao.attenuation_scale = 1.5f; }),
        typed("Distance Scale", kShading, "Shading", kSsao, "2.5",
              [](RenderConfig& e) { e.ssao.distance_scale = 2.5f; })),
    case_name);

// These rows need no header click, as their widgets are found directly in the fallback window.
// "Enable HDR" has to start out true for one click to turn it off.
INSTANTIATE_TEST_SUITE_P(
    Hdr, SettingsWindowTest,
    ::testing::Values(
        clicked("Enable HDR", kHdr, kHdrWindow, nullptr, [](RenderConfig& e) { e.enable_hdr = false; }),
        typed("Bloom Quality", kHdr, kHdrWindow, nullptr, "1", [](RenderConfig& e) { e.bloom_quality = 1; }),
        chosen("Tone Mapping Option", kHdr, kHdrWindow, nullptr, 0, "Reinhard Extended",
               [](RenderConfig& e) { e.hdr.tone_mapping_option = 0; }),
        clicked("Show Bright Pass", kHdr, kHdrWindow, nullptr, [](RenderConfig& e) { e.hdr.show_bright_pass = true; }),
        typed("Exposure", kHdr, kHdrWindow, nullptr, "1.5", [](RenderConfig& e) { e.hdr.exposure = 1.5f; }),
        typed("Max White", kHdr, kHdrWindow, nullptr, "5", [](RenderConfig& e) { e.hdr.max_white = 5.0f; }),
        typed("Bloom Strength", kHdr, kHdrWindow, nullptr, "0.5",
              [](RenderConfig& e) { e.hdr.bloom_strength = 0.5f; }),
        typed("Vignette Radius", kHdr, kHdrWindow, nullptr, "0.5",
              [](RenderConfig& e) { e.hdr.vignette_radius = 0.5f; }),
        typed("Vignette Softness", kHdr, kHdrWindow, nullptr, "0.25",
              [](RenderConfig& e) { e.hdr.vignette_softness = 0.25f; }),
        typed("Saturation", kHdr, kHdrWindow, nullptr, "1.5", [](RenderConfig& e) { e.hdr.saturation = 1.5f; }),
        typed("Contrast", kHdr, kHdrWindow, nullptr, "0.5", [](RenderConfig& e) { e.hdr.contrast = 0.5f; })),
    case_name);

// Shares the setup above, but TEST_F supplies no parameter, so tests on this class must not call
// GetParam().
class SettingsVectorTest : public SettingsWindowTest {};

// The components of a vector slider sit under the slider's label and their index.
std::function<ImGuiID(ImGuiID)> component_of(const char* label, int index) {
  // Yields a function rather than an ID because the hash is seeded with the window's ID, which is
  // known only at lookup. The label pointer is captured as it is, so it must outlive the call.
  return [label, index](ImGuiID window_id) {
    const ImGuiID slider = ImHashStr(label, 0, window_id);
    // Hashes the index as the bytes of an int, as PushID(int) does; hashing it as text would give
    // a different ID.
    return ImHashData(&index, sizeof(index), slider);
  };
}

TEST_F(SettingsVectorTest, VectorSlidersWriteTheComponentTypedInto) {
  gui_.show_shading_ = true;
  harness_.run_frames(2);
  ImGui::SetWindowSize("Shading", ImVec2(420.0f, 1500.0f));
  ASSERT_TRUE(harness_.click_item("Shading", {kVolumetric}));
  const struct {
    const char* label;
    int index;
    const char* text;
    std::function<void(RenderConfig&)> expect;
  } cases[] = {
      {"Halton XY", 1, "0.5", [](RenderConfig& e) { e.volumetric.halton_xy.y = 0.5f; }},
      {"Box Position", 0, "100", [](RenderConfig& e) { e.volumetric.box_position.x = 100.0f; }},
      {"Box Size", 2, "5000", [](RenderConfig& e) { e.volumetric.box_size.z = 1000.0f; }},  // clamped
  };
  // One snapshot serves the whole loop and collects the edits: after the second case it holds both
  // halton_xy.y = 0.5 and box_position.x = 100, as the live config should.
  RenderConfig expected;
  copy_bytes(expected, config_);
  for (const auto& c : cases) {
    const auto at = harness_.find_id("Shading", component_of(c.label, c.index));
    // Guards the dereference below; a component that was not found ends the test.
    ASSERT_TRUE(at) << c.label;
    harness_.type_at(*at, c.text);
    c.expect(expected);
    EXPECT_EQ(std::memcmp(&config_, &expected, sizeof(RenderConfig)), 0)
        << c.label;
  }
}

// This flag lives in the repository's per-frame data and not in RenderConfig, so a SettingCase
// could not express it. The second click shows that the checkbox also clears the flag.
TEST_F(SettingsVectorTest, FreezeFrustumCullingFollowsTheCheckbox) {
  gui_.show_shading_ = true;
  ASSERT_TRUE(harness_.click_item("Shading", {"Freeze Frustum Culling"}));
  EXPECT_TRUE(repository_.per_frame_data_buffers->freeze_frustum_cull);
  ASSERT_TRUE(harness_.click_item("Shading", {"Freeze Frustum Culling"}));
  EXPECT_FALSE(repository_.per_frame_data_buffers->freeze_frustum_cull);
}

TEST_F(SettingsVectorTest, ColourPickersOfTheGradeWriteTheirColourOnly) {
  gui_.show_hdr_ = true;
  harness_.run_frames(2);
  ImGui::SetWindowSize(kHdrWindow, ImVec2(420.0f, 1500.0f));
  for (const char* label : {"Lift", "Gamma", "Gain"}) {
    // Taken anew for each picker, so the colour written for "Lift" does not count as a stray
    // change when "Gamma" is checked.
    RenderConfig before;
    copy_bytes(before, config_);
    // The picker's saturation-value square.
    ASSERT_TRUE(harness_.click_item(kHdrWindow, {label, "sv"})) << label;
    RenderConfig expected;
    copy_bytes(expected, before);
    // Points into `expected`; its distance from the start of that object is used below to read the
    // same field of the live config.
    glm::vec4* field = std::strcmp(label, "Lift") == 0    ? &expected.hdr.lift
                       : std::strcmp(label, "Gamma") == 0 ? &expected.hdr.gamma
                                                          : &expected.hdr.gain;
    // The colour depends on where in the square the click lands, so it is read back instead of
    // being predicted. For "Gamma" this reads config_.hdr.gamma.
    const glm::vec4 written = *reinterpret_cast<const glm::vec4*>(
        reinterpret_cast<const uint8_t*>(&config_) + (reinterpret_cast<uint8_t*>(field) -
                                                       reinterpret_cast<uint8_t*>(&expected)));
    // Without this a click that changed nothing would pass, since the value read back is copied
    // into the expectation next.
    EXPECT_NE(written, *field) << label;
    *field = written;
    EXPECT_EQ(std::memcmp(&config_, &expected, sizeof(RenderConfig)), 0) << label;
  }
}

TEST_F(SettingsVectorTest, SkyAndGridShareOneWindowAndHdrLandsInTheDefaultWindow) {
  gui_.show_grid_ = true;
  harness_.run_frames(2);
  ASSERT_TRUE(harness_.find_item(kSkyWindow, {"Major Line Width"}));
  // The window is open for the grid alone, so finding a sky widget would mean the sky section
  // ignores its own flag.
  EXPECT_FALSE(harness_.find_item(kSkyWindow, {"Rayleigh Red"}));
  gui_.show_sky_ = true;
  // The sky widgets have to be drawn into the existing window before it is resized and searched.
  harness_.run_frames(2);
  ImGui::SetWindowSize(kSkyWindow, ImVec2(420.0f, 1500.0f));  // fitted to the grid settings alone
  ASSERT_TRUE(harness_.find_item(kSkyWindow, {"Rayleigh Red"}));
  ASSERT_TRUE(harness_.find_item(kSkyWindow, {"Major Line Width"}));
  gui_.show_sky_ = gui_.show_grid_ = false;  // new windows all open at the same place
  gui_.show_hdr_ = true;
  EXPECT_TRUE(harness_.find_item(kHdrWindow, {"HDR Settings"}));
  EXPECT_TRUE(harness_.window_exists("Debug##Default"));
}

}  // namespace
}  // namespace velmora::testing
