/*
 * Brings up a scene and a render engine on one recording device, steps them frame by frame and
 * reads the results back as floats. SetUp builds the allocator and the scene; a test then calls
 * init_engine before run_frame. The luminance readers look their images up in the engine's frame
 * graph, so they need a frame drawn first.
 */
#include "support/render_engine_fixture.hpp"

#include <stdexcept>

#include "foundation/pre_exposure.hpp"
#include "foundation/user_input.hpp"
#include "support/read_back.hpp"
#include "support/write_image.hpp"

namespace velmora::testing {

void RenderEngineFixture::SetUp() {
  GpuFixture::SetUp();
  allocator_ = std::make_unique<graphics::ResourceAllocator>(&recording_);
  ::testing::internal::CaptureStdout();
  scene_manager_.init(&recording_, allocator_.get(), &repository_, &frame_provider_);
  scene_initialised_ = true;
  // The cast keeps the aspect ratio fractional: as integers, 4 / 3 would give 1.
  scene_manager_.update(0.0f, foundation::UserInput{}, static_cast<float>(window_.width) / window_.height);
  ::testing::internal::GetCapturedStdout();
}

void RenderEngineFixture::init_engine() {
  ::testing::internal::CaptureStdout();
  // The capture is ended on both paths, so a throwing init still leaves its output in
  // init_output_.
  try {
    engine_.init(&recording_, &window_, allocator_.get(), &repository_, /*editor_overlay=*/false, &frame_provider_);
  } catch (...) {
    init_output_ = ::testing::internal::GetCapturedStdout();
    throw;
  }
  init_output_ = ::testing::internal::GetCapturedStdout();
}

void RenderEngineFixture::run_frame(float delta_time) {
  scene_manager_.update(delta_time, foundation::UserInput{}, static_cast<float>(window_.width) / window_.height);
  engine_.draw_frame();
  // frame_provider_ points at this counter, so it moves on only after the update and the draw have
  // shared one number.
  ++frame_number_;
}

const foundation::ImageInstance& RenderEngineFixture::graph_image(const std::string& name) {
  for (const auto& [handle, edge] : engine_.frame_graph().edges) {
    if (edge->resource->name == name) return static_cast<const foundation::ImageInstance&>(*edge->resource);
  }
  throw std::runtime_error("no image " + name);
}

float RenderEngineFixture::pre_exposure() {
  // Pending GPU work must end before the average is copied out.
  vkDeviceWaitIdle(gpu_.getDevice());
  const auto average =
      floats_of_half_texels(read_back_image(recording_, *allocator_, graph_image("Luminance Average Value")));
  return foundation::pre_exposure(average.at(0));
}

std::vector<float> RenderEngineFixture::read_luminance(const std::string& name) {
  const float scale = 1.0f / pre_exposure();
  std::vector<float> rgba = floats_of_half_texels(read_back_image(recording_, *allocator_, graph_image(name)));
  // Every fourth float is alpha and stays as it is; with a pre-exposure of 0.5 the colours are
  // doubled.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] *= i % 4 == 3 ? 1.0f : scale;
  return rgba;
}

void RenderEngineFixture::release() {
  // The allocator goes last, after the engine and the scene that were initialised with it.
  engine_.cleanup();
  if (scene_initialised_) scene_manager_.cleanup();
  allocator_->cleanup();
}

}  // namespace velmora::testing
