#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/image_instance.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/render_pass.hpp"
#include "support/command_recorder.hpp"

namespace velmora::testing {

// A render pass with declared bindings and no pipeline: execute only notes
// "execute <name>" in `log`, if one is given, and to a live CommandRecorder.
class FakeRenderPass final : public graphics::RenderPass {
 public:
  FakeRenderPass(std::string name, graphics::PassBindings bindings, std::vector<std::string>* log = nullptr)
      : RenderPass(std::move(name)), bindings_(std::move(bindings)), log_(log) {}

  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) override {
    return bindings_.get_resources(usage);
  }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return {};
  }
  void execute(VkCommandBuffer) override {
    if (log_ != nullptr) log_->push_back("execute " + name_);
    CommandRecorder::note("execute " + name_);
  }
  void cleanup() override {}

 private:
  graphics::PassBindings bindings_;
  std::vector<std::string>* log_;
};

// Host-side instances with made-up handles, for code that never reaches the device.
std::shared_ptr<foundation::ImageInstance> fake_image(std::string name,
                                                      foundation::TextureType type = foundation::TextureType::Color,
                                                      VkExtent3D extent = {16, 16, 1}, uint64_t handle = 0);
std::shared_ptr<foundation::BufferInstance> fake_buffer(std::string name, uint64_t handle = 0);

}  // namespace velmora::testing
