#pragma once

// A device with a frame graph for running the sky and post-processing passes on small images:
// images made by the graph, host-visible buffers registered as external,
// the engine's nearest and linear samplers, one frame = one graph execution.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/image_instance.hpp"
#include "foundation/sampler_instance.hpp"
#include "graphics/render/frame_graph.hpp"
#include "support/read_back.hpp"
#include "support/resource_fixture.hpp"
#include "support/write_image.hpp"

namespace velmora::testing {

class PostPassFixture : public ResourceFixture {
 protected:
  void SetUp() override {
    ResourceFixture::SetUp();
    graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
    nearest_ = make_sampler(VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST);
    linear_ = make_sampler(VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR);
  }
  void release() override {
    if (graph_) graph_->cleanup();
    if (nearest_) nearest_->destroy();
    if (linear_) linear_->destroy();
    ResourceFixture::release();
  }

  std::shared_ptr<foundation::ImageInstance> image(const std::string& name, VkFormat format, uint32_t width,
                                                   uint32_t height,
                                                   foundation::TextureType texture = foundation::TextureType::Color,
                                                   foundation::ImageType type = foundation::ImageType::Image2D) {
    return make_image(name, format, width, height, texture, type, 0);
  }
  // An image no pass of the test writes: the graph orders passes only by internal
  // resources, and an internal one without a writer would never be released.
  std::shared_ptr<foundation::ImageInstance> input_image(
      const std::string& name, VkFormat format, uint32_t width, uint32_t height,
      foundation::ImageType type = foundation::ImageType::Image2D) {
    return make_image(name, format, width, height, foundation::TextureType::Color, type, 1);
  }

  // Host-visible, so tests fill it with copy_to_mapped and read it back.
  std::shared_ptr<foundation::BufferInstance> buffer(const std::string& name, VkDeviceSize size,
                                                     VkBufferUsageFlags usage) {
    return graph_->add_resource(allocator_->create_buffer(foundation::BufferTemplate(
        name, size, usage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, foundation::MemoryUsage::Auto,
        foundation::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0)));
  }

  void fill(const foundation::BufferInstance& target, const void* bytes, size_t size) {
    target.copy_to_mapped(gpu_.getAllocator(), bytes, size);
  }

  // Compiles the graph; returns what it printed (the pass order).
  std::string compile() {
    ::testing::internal::CaptureStdout();
    graph_->compile();
    return ::testing::internal::GetCapturedStdout();
  }

  void run_frame() {
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) { graph_->execute(cmd); });
  }

  // RGBA (or R) half-float texels of a colour image, as floats.
  std::vector<float> read_half(const foundation::ImageInstance& target) {
    return floats_of_half_texels(read_back_image(gpu_, *allocator_, target));
  }

  std::vector<unsigned char> read_buffer(const foundation::BufferInstance& source) {
    return read_back_buffer(gpu_, *allocator_, source);
  }

  std::unique_ptr<graphics::FrameGraph> graph_;
  std::unique_ptr<foundation::SamplerInstance> nearest_;
  std::unique_ptr<foundation::SamplerInstance> linear_;

 private:
  std::shared_ptr<foundation::ImageInstance> make_image(const std::string& name, VkFormat format, uint32_t width,
                                                        uint32_t height, foundation::TextureType texture,
                                                        foundation::ImageType type, uint32_t is_external) {
    foundation::ImageTemplate image_template(name);
    image_template.set_image_type(texture, format, type).set_image_size(width, height, 0);
    return graph_->add_resource(std::move(image_template), is_external);
  }
  std::unique_ptr<foundation::SamplerInstance> make_sampler(VkFilter filter, VkSamplerMipmapMode mipmap) {
    return foundation::make_sampler_instance(
        foundation::SamplerTemplate("Post Process Sampler", filter, filter, mipmap,
                                    VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                    VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE, 0.0f, 0.0f, 1000.0f, 1.0f),
        gpu_.getDevice());
  }
};

}  // namespace velmora::testing
