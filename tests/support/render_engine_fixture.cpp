#include "support/render_engine_fixture.hpp"

#include <stdexcept>

#include "foundation/user_input.hpp"

namespace velmora::testing {

void RenderEngineFixture::SetUp() {
  GpuFixture::SetUp();
  allocator_ = std::make_unique<graphics::ResourceAllocator>(&recording_);
  ::testing::internal::CaptureStdout();
  scene_manager_.init(&recording_, allocator_.get(), &repository_, &frame_provider_);
  scene_initialised_ = true;
  scene_manager_.update(0.0f, foundation::UserInput{}, static_cast<float>(window_.width) / window_.height);
  ::testing::internal::GetCapturedStdout();
}

void RenderEngineFixture::init_engine() {
  ::testing::internal::CaptureStdout();
  try {
    engine_.init(&recording_, &window_, allocator_.get(), &repository_, /*editor_overlay=*/false, &frame_provider_);
  } catch (...) {
    init_output_ = ::testing::internal::GetCapturedStdout();
    throw;
  }
  init_output_ = ::testing::internal::GetCapturedStdout();
}

void RenderEngineFixture::run_frame() {
  scene_manager_.update(0.016f, foundation::UserInput{}, static_cast<float>(window_.width) / window_.height);
  engine_.draw_frame();
  ++frame_number_;
}

const foundation::ImageInstance& RenderEngineFixture::graph_image(const std::string& name) {
  for (const auto& [handle, edge] : engine_.frame_graph().edges) {
    if (edge->resource->name == name) return static_cast<const foundation::ImageInstance&>(*edge->resource);
  }
  throw std::runtime_error("no image " + name);
}

void RenderEngineFixture::release() {
  engine_.cleanup();
  if (scene_initialised_) scene_manager_.cleanup();
  allocator_->cleanup();
}

}  // namespace velmora::testing
