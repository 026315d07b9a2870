#pragma once

#include <memory>
#include <string>
#include <vector>

#include "application/engine/scene_manager.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "graphics/render/render_engine.hpp"
#include "support/gpu_fixture.hpp"
#include "support/recording_gpu.hpp"

namespace velmora::testing {

// A device, the scene systems of the default scene (whose buffers the render
// engine registers) and a render engine on the fixture's small window. The
// allocator and the engine see the device through a RecordingGpu, so debug
// names can be checked. Everything is released before the device goes.
class RenderEngineFixture : public GpuFixture {
 protected:
  void SetUp() override;
  void release() override;

  // Initialises the render engine; its start-up output goes to `init_output_`.
  void init_engine();
  // One iteration as the main loop runs it: the scene update, then the frame.
  void run_frame(float delta_time = 0.016f);
  // A render target of the engine's frame graph, by its name.
  const foundation::ImageInstance& graph_image(const std::string& name);
  // A half-float HDR target of the last frame ("Scene Lit", "Scene Skybox",
  // "Scene Composed"), RGBA, its colour in cd/m²: the targets hold luminance
  // pre-exposed for the kept average, which this divides out. Waits for the device.
  std::vector<float> read_luminance(const std::string& name);
  // The pre-exposure the last frame's targets hold.
  float pre_exposure();

  RecordingGpu recording_{gpu_};
  std::unique_ptr<graphics::ResourceAllocator> allocator_;
  foundation::Repository repository_;
  uint64_t frame_number_ = 0;
  foundation::FrameProvider frame_provider_{&frame_number_};
  application::SceneManager scene_manager_;
  graphics::RenderEngine engine_;
  std::string init_output_;

 private:
  bool scene_initialised_ = false;
};

}  // namespace velmora::testing
