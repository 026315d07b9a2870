#pragma once

#include <memory>
#include <string>

#include "application/scene/material_system.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "support/resource_fixture.hpp"

namespace velmora::testing {

// A resource allocator on the test device and a prepared material system on a
// fresh scene store. `prepare_output_` holds what preparing printed.
class MaterialFixture : public ResourceFixture {
 protected:
  void SetUp() override {
    ResourceFixture::SetUp();
    if (!allocator_) return;
    ::testing::internal::CaptureStdout();
    materials_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
    prepare_output_ = ::testing::internal::GetCapturedStdout();
  }
  void release() override {
    if (allocator_) materials_.cleanup();
    ResourceFixture::release();
  }

  uint64_t frame_number_ = 0;
  foundation::FrameProvider frame_provider_{&frame_number_};
  foundation::Repository repository_;
  application::MaterialSystem materials_;
  std::string prepare_output_;
};

}  // namespace velmora::testing
