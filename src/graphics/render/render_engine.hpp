#pragma once

#include <volk.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/i_window_surface.hpp"
#include "foundation/image_instance.hpp"
#include "foundation/render_config.hpp"
#include "foundation/repository.hpp"
#include "foundation/sampler_instance.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "graphics/render/frame_data.hpp"
#include "graphics/render/frame_graph.hpp"
#include "graphics/render/pass_providers.hpp"
#include "graphics/render/render_engine_resources.hpp"
#include "graphics/render/swapchain.hpp"
#include "graphics/render/swapchain_overlay.hpp"

namespace velmora::graphics {

// The current working directory joined with "../../assets" and the file name.
std::filesystem::path get_asset_path(const std::string& file_name);

// The renderer's top object: the swapchain, the frame graph with its render
// targets, samplers, scene resources and passes, and the frame routine.
// One frame is in flight at a time.
class RenderEngine {
 public:
  RenderEngine() = default;
  RenderEngine(const RenderEngine&) = delete;
  RenderEngine& operator=(const RenderEngine&) = delete;

  // Builds the swapchain, the graph (targets, samplers, external resources,
  // passes), compiles it and makes the frame objects. Called once, after the
  // scene systems made their buffers. With `editor_overlay`, the GUI's draw
  // data is drawn over the swapchain image in editor mode.
  void init(foundation::IGpu* gpu, foundation::IWindowSurface* window, ResourceAllocator* resource_allocator,
            foundation::Repository* repository, bool editor_overlay, foundation::FrameProvider* frame_provider);
  // Records, submits and presents one frame. Throws `PresentationLost` when
  // the surface or the device is gone.
  void draw_frame();
  // Releases every Vulkan object made here: the frame objects, the swapchain,
  // the overlay, the passes and the samplers. The device must be idle.
  void cleanup();

  void create_frame_data(VkDevice device, uint32_t graphics_queue_family);

  foundation::RenderConfig& config() { return config_; }
  const Swapchain& swapchain() const { return *swapchain_; }
  FrameGraph& frame_graph() { return *frame_graph_; }
  const std::shared_ptr<foundation::ImageInstance>& scene_final() const { return scene_final_; }
  const FrameData& frame() const { return frames_[0]; }
  const SwapchainOverlay& overlay() const { return overlay_; }
  bool resize_requested() const { return resize_requested_; }
  uint32_t swapchain_image_index() const { return swapchain_image_index_; }
  const foundation::SamplerInstance& post_process_sampler_nearest() const { return *post_process_sampler_nearest_; }
  const foundation::SamplerInstance& post_process_sampler_linear() const { return *post_process_sampler_linear_; }
  const foundation::SamplerInstance& cube_map_sampler() const { return *cube_map_sampler_; }
  const RenderEngineResources& resources() const { return resources_; }

 private:
  // The wiring (render_engine_wiring.cpp), in this order.
  void add_render_targets();
  void create_samplers();
  void add_external_resources();
  void add_passes();

  // One provider object per pass that takes it; each reads the current value when called.
  MaterialsProvider materials_provider();
  MeshDrawCountProvider mesh_draw_count_provider();
  LightCountProvider directional_light_count_provider();
  LightCountProvider point_light_count_provider();
  LightCountProvider spot_light_count_provider();
  FrameNumberProvider frame_number_provider();
  PerFrameDataProvider per_frame_data_provider();
  DepthOrderProvider depth_order_provider();
  SsaoParamsProvider ssao_params_provider();
  HdrParamsProvider hdr_params_provider();
  SrgbEncodingProvider srgb_encoding_provider();
  LuminanceParamsProvider luminance_params_provider();
  LightingParamsProvider lighting_params_provider();
  SkyboxParamsProvider skybox_params_provider();
  VolumetricLightingParamsProvider volumetric_lighting_params_provider();

  void clear_exposure_state();
  void recreate_swapchain();
  void record_frame(VkCommandBuffer cmd);
  bool overlay_wanted() const;

  foundation::IGpu* gpu_ = nullptr;
  foundation::IWindowSurface* window_ = nullptr;
  ResourceAllocator* resource_allocator_ = nullptr;
  foundation::Repository* repository_ = nullptr;
  bool editor_overlay_ = false;
  foundation::FrameProvider* frame_provider_ = nullptr;
  foundation::RenderConfig config_;
  std::unique_ptr<Swapchain> swapchain_;
  std::unique_ptr<FrameGraph> frame_graph_;
  std::shared_ptr<foundation::ImageInstance> scene_final_;
  std::unique_ptr<foundation::SamplerInstance> post_process_sampler_nearest_;
  std::unique_ptr<foundation::SamplerInstance> post_process_sampler_linear_;
  std::unique_ptr<foundation::SamplerInstance> cube_map_sampler_;
  bool resize_requested_ = false;
  uint32_t swapchain_image_index_ = 0;
  int decoded_gui_frame_ = -1;  // the GUI frame whose colours were last decoded for an sRGB overlay
  std::array<FrameData, 1> frames_{};

  SwapchainOverlay overlay_;
  // What the wiring registered; the "TLAS" entry is pointed at the scene's
  // current structure before each frame records.
  RenderEngineResources resources_;
};

}  // namespace velmora::graphics
