#pragma once

// A lighting pass on the device over small hand-made inputs, on the pass
// fixture's device and samplers, recorded on its own (not through the graph): a 20 by 12
// G-buffer (not a multiple of the 16-pixel tile) seen by a perspective camera,
// an 8 by 8 shadow map, cube maps of one colour per face, a 4 by 4 BRDF table,
// a uniform fog volume and a half-size occlusion image. Tests fill what they
// need, run the pass and compare "Scene Lit" with the CPU reference.

#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/gpu_records.hpp"
#include "foundation/material.hpp"
#include "foundation/render_config.hpp"
#include "foundation/sampler_instance.hpp"
#include "graphics/passes/lighting_pass.hpp"
#include "lighting/lighting_reference.hpp"
#include "support/pass_fixture.hpp"

namespace velmora::testing {

class LightingFixture : public PassFixture {
 protected:
  static constexpr uint32_t kWidth = 20;
  static constexpr uint32_t kHeight = 12;
  static constexpr uint32_t kShadowSize = 8;
  static constexpr uint32_t kLutSize = 4;
  static constexpr uint32_t kFroxelSlices = 4;
  // Point and spot records the light buffers hold, as the engine's limits.
  static constexpr uint32_t kLightCapacity = 256;
  // View distance of the plane the G-buffer shows.
  static constexpr float kPlaneDistance = 4.0f;

  void configure(foundation::EngineConfig& config) override { config.enableVulkanRayTracing = ray_tracing_; }
  void SetUp() override;
  void release() override;

  // Builds the pass over the fixture's resources; its providers read the members below.
  void make_pass();
  // Records the pass once and returns "Scene Lit", row by row.
  std::vector<glm::vec4> run();

  // Inputs. Each writes its image at once and leaves it where the pass reads it.
  void fill_gbuffer(const std::function<ReferenceSurface(uint32_t x, uint32_t y)>& surface);
  void fill_depth(const std::function<float(uint32_t x, uint32_t y)>& depth);
  void fill_shadow_map(float depth);
  // Texel (x, y) of the shadow map; x along u, y along v.
  void fill_shadow_map(const std::function<float(uint32_t x, uint32_t y)>& depth);
  void fill_environment(const std::array<glm::vec3, 6>& faces);
  void fill_irradiance(const std::array<glm::vec3, 6>& faces);
  // Scale along the rows' N.V axis: texel (i, j) holds (scale(i), bias(j)).
  void fill_brdf_lut(const std::function<glm::vec2(uint32_t column, uint32_t row)>& texel);
  // Replaces the table by one of size by size texels (scale, bias), rows of
  // rising roughness; call before make_pass.
  void use_brdf_table(uint32_t size, const std::vector<glm::vec2>& texels);
  // The engine's own table as the asset generator writes it, 8 bits a term; call before make_pass.
  void use_engine_brdf_table();
  void fill_scattering(glm::vec4 value);
  // A fog volume that changes along its depth only. `integral` gives the fog
  // from the near plane to slice coordinate w; texel k holds it at its
  // cell's far face, integral((k + 1) / 4), as the integration stores it.
  void fill_scattering(const std::function<glm::vec4(float slice)>& integral);
  void fill_occlusion(float value);
  // The metered average the pass pre-exposes "Scene Lit" for. The fixture
  // starts with the one whose pre-exposure is 1, so that "Scene Lit" holds cd/m².
  void fill_average_luminance(float value);
  void write_lights();

  // What the reference needs of a pixel: its world position and view vector,
  // and the surface with the G-buffer's half-float rounding.
  glm::vec3 world_position(uint32_t x, uint32_t y, float depth) const;
  glm::vec3 view_vector(glm::vec3 p) const;
  // Depth of the G-buffer plane at every pixel.
  float plane_depth() const;
  // A surface that changes across the image, the normal tilted towards the corners.
  static ReferenceSurface varied_surface(uint32_t x, uint32_t y);
  ReferenceSurface stored_surface(uint32_t x, uint32_t y) const;
  // Texture coordinates and depth of p in the first directional light's shadow map.
  glm::vec3 light_space(glm::vec3 p) const;

  static void expect_near(glm::vec4 actual, glm::vec4 expected, uint32_t x, uint32_t y);

  bool ray_tracing_ = true;

  foundation::LightingParams config_;
  foundation::PerFrameData frame_;
  std::vector<foundation::GpuDirectionalLight> directional_lights_;
  std::vector<foundation::GpuPointLight> point_lights_;
  std::vector<foundation::GpuSpotLight> spot_lights_;
  std::vector<foundation::LightViewProj> view_projections_;
  // Counts the providers report; they follow the arrays unless a test sets them.
  std::optional<uint32_t> directional_count_, point_count_, spot_count_;

  std::shared_ptr<foundation::BufferInstance> camera_buffer_, view_proj_buffer_, directional_buffer_, point_buffer_,
      spot_buffer_;
  std::shared_ptr<foundation::ImageInstance> environment_, irradiance_, brdf_lut_, gbuffer_1_, gbuffer_2_, gbuffer_3_,
      depth_, shadow_map_, scattering_, occlusion_, scene_lit_, average_luminance_;
  std::shared_ptr<foundation::AccelerationStructureInstance> tlas_;
  // Small stand-ins by default; a test that traces masked surfaces replaces them before make_pass.
  graphics::LightingPass::MaskedSurfaceInputs masked_surfaces_;
  std::vector<foundation::Material> materials_;  // what the "PBR Textures" stand-in holds
  std::unique_ptr<graphics::LightingPass> pass_;

 private:
  std::vector<ReferenceSurface> surfaces_;
};

}  // namespace velmora::testing
