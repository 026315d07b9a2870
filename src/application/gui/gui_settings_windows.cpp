// The render-settings windows: each widget edits a field of the render engine's configuration in place.
#include <imgui.h>

#include "application/gui/editor_conversions.hpp"
#include "application/gui/editor_widgets.hpp"
#include "application/gui/gui.hpp"
#include "foundation/render_config.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {

namespace {

// A combo writes its field only when the choice changes.
template <size_t N>
void option_combo(const char* label, int32_t& field, const char* const (&items)[N]) {
  // The combo works on a copy. The stored value is the position in the list, so reordering the
  // labels changes what each stored number means; the list's length is deduced from the array and
  // cannot drift from it.
  int choice = field;
  if (ImGui::Combo(label, &choice, items, static_cast<int>(N)) && choice != field) field = choice;
}

// Opens no window of its own: the widgets land in whichever window is current, here the shading
// window, when its header is open.
void draw_volumetric_settings(foundation::VolumetricLightingParams& volumetric) {
  // Takes the address of x and edits two floats from there, so it relies on x and y lying next to
  // each other. The three-component sliders below do the same with x, y and z.
  ImGui::SliderFloat2("Halton XY", &volumetric.halton_xy.x, -1.0f, 1.0f, "%.2f", kClamped);
  ImGui::SliderFloat("Jitter Scale", &volumetric.jitter_scale, 0.0f, 1.0f, "%.2f", kClamped);
  // The lower end is 0.0001 rather than 0, so dragging the slider cannot set the field to 0.
  ImGui::SliderFloat("Density Modifier", &volumetric.density_modifier, 0.0001f, 100.0f, "%.4f", kClampedLog);
  ImGui::SliderFloat("Noise Scale", &volumetric.noise_scale, 0.0001f, 10.0f, "%.4f", kClampedLog);
  static constexpr const char* kNoiseTypes[] = {"Blue Noise", "Interleaved Noise"};
  option_combo("Noise Type", volumetric.noise_type, kNoiseTypes);
  ImGui::SliderFloat("Noise Position Multiplier", &volumetric.noise_position_multiplier, 0.1f, 10.0f, "%.2f",
                     kClamped);
  ImGui::SliderFloat("Noise Speed Multiplier", &volumetric.noise_speed_multiplier, 0.0001f, 10.0f, "%.4f",
                     kClampedLog);
  ImGui::SliderFloat("Height Fog Density", &volumetric.height_fog_density, 0.0001f, 100.0f, "%.4f", kClampedLog);
  ImGui::SliderFloat("Height Fog Falloff", &volumetric.height_fog_falloff, 0.0001f, 2.0f, "%.2f", kClampedLog);
  ImGui::SliderFloat3("Box Position", &volumetric.box_position.x, -2000.0f, 2000.0f, "%.2f", kClamped);
  ImGui::SliderFloat("Box Fog Density", &volumetric.box_fog_density, 0.0001f, 100.0f, "%.4f", kClampedLog);
  ImGui::SliderFloat3("Box Size", &volumetric.box_size.x, 1.0f, 1000.0f, "%.2f", kClamped);
  // The field is an integer, so a slider over 0 and 1 stands in for a checkbox, which would need a
  // bool.
  ImGui::SliderInt("Enable Spatial Filtering", &volumetric.enable_spatial_filtering, 0, 1, "%d", kClamped);
  ImGui::SliderFloat("Scattering Factor", &volumetric.scattering_factor, 0.0001f, 1.0f, "%.4f", kClampedLog);
  // Phase type 3 (Henyey-Greenstein + Draine) reads the field as a droplet size.
  if (volumetric.phase_type == 3) {
    // Both branches edit phase_anisotropy, but the ranges differ: 0.01 to 50 as a size, -1 to 1 as
    // an anisotropy.
    ImGui::SliderFloat("Droplet Size", &volumetric.phase_anisotropy, 0.01f, 50.0f, "%.3f", kClampedLog);
  } else {
    ImGui::SliderFloat("Phase Anisotropy", &volumetric.phase_anisotropy, -1.0f, 1.0f, "%.3f", kClamped);
  }
  static constexpr const char* kPhaseTypes[] = {"Henyey-Greenstein", "Cornette-Shanks", "Shlick",
                                                "Henyey-Greenstein + Draine"};
  // Drawn after the slider, so a new choice switches the slider's label and range on the next
  // frame. The last entry has index 3, the value tested above; keep it there.
  option_combo("Phase Type", volumetric.phase_type, kPhaseTypes);
}

// Takes the whole configuration because the settings are split: the switch, the quality and the
// blur lie directly in it, the others in its ssao member.
void draw_ssao_settings(foundation::RenderConfig& config) {
  ImGui::Checkbox("Enable SSAO", &config.enable_ssao);
  ImGui::SliderInt("SSAO Quality", &config.ssao_quality, 1, 4, "%d", kClamped);
  ImGui::Checkbox("Show SSAO", &config.ssao.show_ssao);
  ImGui::SliderFloat("Blur Radius", &config.blur_radius, 0.0f, 10.0f, "%.3f", kClamped);
  ImGui::SliderFloat("Blur Depth Threshold", &config.blur_depth_threshold, 0.0f, 10.0f, "%.3f", kClamped);
  ImGui::SliderFloat("Scale", &config.ssao.scale, 0.0f, 10.0f, "%.3f", kClamped);
  ImGui::SliderFloat("Bias", &config.ssao.bias, 0.0f, 1.0f, "%.3f", kClamped);
  ImGui::SliderFloat("Radius", &config.ssao.radius, 0.0f, 0.5f, "%.2f", kClamped);
  ImGui::SliderFloat("Attenuation Scale", &config.ssao.attenuation_scale, 0.0f, 2.0f, "%.2f", kClamped);
  ImGui::SliderFloat("Distance Scale", &config.ssao.distance_scale, 0.0f, 10.0f, "%.2f", kClamped);
}

}  // namespace

// The configuration is held by reference, so slider edits take effect on the stored values at
// once; there is no apply step.
void Gui::draw_light_adaptation_window() {
  foundation::RenderConfig& config = gui_capabilities_.get_render_config();
  if (ImGui::Begin("Exposure & Light Adaptation", nullptr, 0)) {
    foundation::LuminanceParams& luminance = config.luminance;
    ImGui::Text("Histogram-based Luminance");
    // The slider moves a copy, and a change reaches the parameters only through set_min_log_lum,
    // so the field is never written around that function. The maximum below works the same way.
    float min_log_lum = luminance.min_log_lum;
    if (ImGui::SliderFloat("min_log_lum", &min_log_lum, -20.0f, 20.0f, "%.2f", kClamped)) {
      set_min_log_lum(luminance, min_log_lum);
    }
    float max_log_lum = luminance.max_log_lum;
    if (ImGui::SliderFloat("max_log_lum", &max_log_lum, -20.0f, 20.0f, "%.2f", kClamped)) {
      set_max_log_lum(luminance, max_log_lum);
    }
    // Shown as text only, and after both setters have run, so the numbers reflect an edit made in
    // this frame.
    ImGui::Text("log_lum_range: %.2f", luminance.log_lum_range);
    ImGui::Text("inv_log_lum_range: %.3f", luminance.inv_log_lum_range);
    // The main loop overwrites this with the frame time before any pass reads it.
    ImGui::SliderFloat("time_coeff", &luminance.time_coeff, 0.01f, 1.0f, "%.2f", kClamped);

    foundation::HdrParams& hdr = config.hdr;
    ImGui::Separator();
    ImGui::Text("Camera-based Exposure");
    ImGui::SliderFloat("ISO", &hdr.iso, 25.0f, 6400.0f, "%.0f", kClamped);
    // The shortest time, 0.00025 s, is 1/4000 s. The range up to 1 s spans a factor of 4000, which
    // a linear slider would squeeze into its far left end.
    ImGui::SliderFloat("Shutter (s)", &hdr.shutter, 0.00025f, 1.0f, "%.4f", kClampedLog);
    ImGui::SliderFloat("Aperture (f-stop)", &hdr.aperture, 1.0f, 22.0f, "%.1f", kClamped);
    ImGui::SliderFloat("EV Compensation", &hdr.ev_compensation, -4.0f, 4.0f, "%.2f", kClamped);
  }
  ImGui::End();
}

void Gui::draw_sky_window() {
  foundation::SkyboxParams& sky = gui_capabilities_.get_render_config().skybox;
  if (ImGui::Begin("Sky & Atmosphere", nullptr, 0)) {
    // Values above a slider's maximum (the default Rayleigh green and blue)
    // stay as they are until that slider is moved.
    ImGui::Text("Rayleigh Scattering");
    // Eight decimals are needed because ImGui rounds slider values to the displayed format. With a
    // maximum of 0.00001 they leave 1000 steps; three decimals would round every value to 0.
    ImGui::SliderFloat("Rayleigh Red", &sky.rayleigh.x, 0.0f, 0.00001f, "%.8f", kClampedLog);
    ImGui::SliderFloat("Rayleigh Green", &sky.rayleigh.y, 0.0f, 0.00001f, "%.8f", kClampedLog);
    ImGui::SliderFloat("Rayleigh Blue", &sky.rayleigh.z, 0.0f, 0.00001f, "%.8f", kClampedLog);
    static constexpr const char* kSkyModes[] = {"Atmosphere", "Environment Map"};
    option_combo("Shadow Mode", sky.sky_mode, kSkyModes);
    ImGui::Text("Ozone Absorption");
    // Each ozone channel has its own maximum: 0.001 for red, 0.002 for green and 0.0001 for blue.
    ImGui::SliderFloat("Ozone Red", &sky.ozone.x, 0.0f, 0.001f, "%.8f", kClampedLog);
    ImGui::SliderFloat("Ozone Green", &sky.ozone.y, 0.0f, 0.002f, "%.8f", kClampedLog);
    ImGui::SliderFloat("Ozone Blue", &sky.ozone.z, 0.0f, 0.0001f, "%.8f", kClampedLog);
    ImGui::Text("Mie Scattering");
    ImGui::SliderFloat("Mie Red", &sky.mie.x, 0.0f, 0.00005f, "%.8f", kClampedLog);
    ImGui::SliderFloat("Mie Green", &sky.mie.y, 0.0f, 0.00005f, "%.8f", kClampedLog);
    ImGui::SliderFloat("Mie Blue", &sky.mie.z, 0.0f, 0.00005f, "%.8f", kClampedLog);
  }
  ImGui::End();
}

// Under the sky window's title, so ImGui appends these to that window.
void Gui::draw_grid_window() {
  foundation::GridParams& grid = gui_capabilities_.get_render_config().grid;
  // The title must match the one in draw_sky_window exactly, since ImGui identifies a window by
  // it. The widgets then share one ID scope, so a label used here must not also appear there.
  if (ImGui::Begin("Sky & Atmosphere", nullptr, 0)) {
    ImGui::SliderFloat("Major Line Width", &grid.major_line_width, 0.01f, 0.1f, "%.3f", kClamped);
    ImGui::SliderFloat("Minor Line Width", &grid.minor_line_width, 0.01f, 0.1f, "%.3f", kClamped);
    ImGui::SliderFloat("Axis Line Width", &grid.axis_line_width, 0.01f, 0.1f, "%.3f", kClamped);
    ImGui::SliderFloat("Major Grid Division", &grid.major_grid_division, 1.0f, 10.0f, "%.3f", kClamped);
    ImGui::SliderFloat("Axis Dash Scale", &grid.axis_dash_scale, 1.0f, 2.0f, "%.3f", kClamped);
  }
  ImGui::End();
}

void Gui::draw_shading_window() {
  foundation::RenderConfig& config = gui_capabilities_.get_render_config();
  if (ImGui::Begin("Shading", nullptr, 0)) {
    ImGui::Checkbox("Always Opaque", &config.always_opaque);
    ImGui::Checkbox("View AABBs", &config.view_aabbs);
    ImGui::Checkbox("View Mesh Bounds", &config.view_mesh_bounds);
    // The checkbox state is kept in editor_windows_ and copied to the per-frame data only when it
    // is toggled; it is not read back from there.
    if (ImGui::Checkbox("Freeze Frustum Culling", &editor_windows_.freeze_culling)) {
      repository_->per_frame_data_buffers->freeze_frustum_cull = editor_windows_.freeze_culling;
    }
    foundation::LightingParams& lighting = config.lighting;
    static constexpr const char* kShadowModes[] = {"On", "Off"};
    // Index 0 is "On" and 1 is "Off", the reverse of a bool, so the field cannot be treated as an
    // enabled flag.
    option_combo("Shadow Mode", lighting.shadow_mode, kShadowModes);
    static constexpr const char* kShadingModes[] = {"All", "Only Directional Light", "Only Point Light",
                                                    "Only Spot Light", "None"};
    option_combo("Shading Mode", lighting.shading_mode, kShadingModes);
    // Here too the full effect is 0 and "Off" is the last value, 3.
    static constexpr const char* kIblModes[] = {"Full", "Only Diffuse", "Only Specular", "Off"};
    option_combo("IBL Mode", lighting.ibl_mode, kIblModes);
    // The position is the stored mode, from 0 for "None" to 10 for "Light Space Position";
    // "Depth", for example, is 9. Whatever reads debug_mode has to follow this order.
    static constexpr const char* kDebugModes[] = {"None",      "Albedo",         "Normals", "Emissive",
                                                  "Occlusion/Rough/Metal", "Occlusion", "Rough", "Metal",
                                                  "World Position", "Depth", "Light Space Position"};
    option_combo("Debug Mode", lighting.debug_mode, kDebugModes);

    // Both headers start closed, and their helpers run only while they are open. A collapsing
    // header adds no ID scope, so labels must differ between the two helpers and from those above.
    if (ImGui::CollapsingHeader("Volumetric Lighting Settings")) draw_volumetric_settings(config.volumetric);
    if (ImGui::CollapsingHeader("SSAO Settings")) draw_ssao_settings(config);
  }
  ImGui::End();
}

// No window of its own: the header lands in ImGui's implicit "Debug" window.
void Gui::draw_hdr_window() {
  foundation::RenderConfig& config = gui_capabilities_.get_render_config();
  foundation::HdrParams& hdr = config.hdr;
  // Returning early is fine here because no Begin was called that would need an End.
  if (!ImGui::CollapsingHeader("HDR Settings", ImGuiTreeNodeFlags_DefaultOpen)) return;
  ImGui::Checkbox("Enable HDR", &config.enable_hdr);
  ImGui::SliderInt("Bloom Quality", &config.bloom_quality, 1, 3, "%d", kClamped);
  static constexpr const char* kToneMappers[] = {"Reinhard Extended", "Uncharted 2", "ACES approximation",
                                                 "ACES fitted", "AGX"};
  // The stored option is the list position, from 0 for "Reinhard Extended" to 4 for "AGX".
  option_combo("Tone Mapping Option", hdr.tone_mapping_option, kToneMappers);
  ImGui::Checkbox("Show Bright Pass", &hdr.show_bright_pass);
  ImGui::SliderFloat("Exposure", &hdr.exposure, 0.1f, 2.0f, "%.3f", kClamped);
  ImGui::SliderFloat("Max White", &hdr.max_white, 0.1f, 10.0f, "%.3f", kClamped);
  ImGui::SliderFloat("Bloom Strength", &hdr.bloom_strength, 0.0f, 1.0f, "%.4f", kClampedLog);
  ImGui::SliderFloat("Vignette Radius", &hdr.vignette_radius, 0.0f, 2.0f, "%.3f", kClamped);
  ImGui::SliderFloat("Vignette Softness", &hdr.vignette_softness, 0.0f, 1.0f, "%.3f", kClamped);
  // The picker edits four floats starting at x, so lift, gamma and gain each need four adjacent
  // components. The flag shows them as fractions instead of 0 to 255.
  ImGui::ColorPicker4("Lift", &hdr.lift.x, ImGuiColorEditFlags_Float);
  ImGui::ColorPicker4("Gamma", &hdr.gamma.x, ImGuiColorEditFlags_Float);
  ImGui::ColorPicker4("Gain", &hdr.gain.x, ImGuiColorEditFlags_Float);
  ImGui::SliderFloat("Saturation", &hdr.saturation, 0.0f, 2.0f, "%.3f", kClamped);
  ImGui::SliderFloat("Contrast", &hdr.contrast, 0.0f, 2.0f, "%.3f", kClamped);
}

}  // namespace velmora::application
