// A compute writer and a sampling reader recorded by the frame graph on the
// device, over two frames: the barriers it derives must make every frame's
// writes visible to the reader, with no validation message.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/sampler_instance.hpp"
#include "graphics/render/frame_graph.hpp"
#include "support/compute_test_pass.hpp"
#include "support/read_back.hpp"
#include "support/resource_fixture.hpp"

namespace velmora {
namespace {

using foundation::ResourceUsage;

// Width and height differ, so an index that swapped row and column would land on the wrong texel
// and fail the checks below.
constexpr VkExtent3D kExtent{20, 12, 1};

// Gives the float's four bytes as they lie in memory, the form in which the pass takes its push
// constants.
std::vector<unsigned char> float_bytes(float value) {
  std::vector<unsigned char> bytes(sizeof(float));
  std::memcpy(bytes.data(), &value, sizeof(float));
  return bytes;
}

class FrameGraphOnDevice : public testing::ResourceFixture {
 protected:
  // The graph and the sampler were made from the fixture's allocator and device, so they go before
  // the base class releases its own. Either is still null if the test stopped before creating it.
  void release() override {
    if (graph_) graph_->cleanup();
    if (sampler_) sampler_->destroy();
    ResourceFixture::release();
  }

  std::unique_ptr<graphics::FrameGraph> graph_;
  std::unique_ptr<foundation::SamplerInstance> sampler_;
};

TEST_F(FrameGraphOnDevice, AComputeWriterAndASamplingReaderAgreeOverTwoFrames) {
  graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
  foundation::ImageTemplate target_template("Written Image");
  target_template.set_image_type(foundation::TextureType::Color, VK_FORMAT_R32G32B32A32_SFLOAT,
                                 foundation::ImageType::Image2D);
  target_template.set_image_size(kExtent.width, kExtent.height, 0);
  // The 0 registers the image as internal, which is what makes the graph order its reader after
  // its writer.
  const auto target = graph_->add_resource(std::move(target_template), 0);
  // Four 32-bit floats to a texel, so the buffer holds 20 * 12 * 16 = 3840 bytes.
  const VkDeviceSize texel_bytes = 16;
  const auto texels = graph_->add_resource(allocator_->create_buffer(foundation::BufferTemplate(
      "Texels", kExtent.width * kExtent.height * texel_bytes,
      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, foundation::MemoryUsage::GpuOnly, 0,
      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0)));
  // Nearest filtering returns one texel's value unblended, which the exact comparisons below
  // depend on.
  sampler_ = foundation::make_sampler_instance(
      foundation::SamplerTemplate("Nearest", VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                  VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                  VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE, 0.0f, 0.0f, 1000.0f, 1.0f),
      gpu_.getDevice());

  graphics::PassBindings reader;
  // The reader copies what it samples into the buffer, so the buffer read back shows what the
  // reader saw rather than what the writer wrote.
  reader
      .add_image_binding(0, 0, target, sampler_->sampler_, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_COMPUTE_BIT)
      .add_buffer_binding(0, 1, texels, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT);
  graphics::PassBindings writer;
  writer.add_image_binding(0, 0, target, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                           VK_SHADER_STAGE_COMPUTE_BIT);
  // The reader goes in first; the graph must still run the writer before it.
  graph_->add_pass<testing::ComputeTestPass>(
      &gpu_, testing::ComputeTestPass::Setup{"Reader", "sample_image.comp.spv", std::move(reader), {},
                                             std::array<uint32_t, 2>{0, 0}, std::nullopt});
  // The pass is kept because each frame changes its push constants; the 0.0 given here is replaced
  // before the first frame is recorded.
  const auto writer_pass = graph_->add_pass<testing::ComputeTestPass>(
      &gpu_, testing::ComputeTestPass::Setup{"Writer", "fill_image.comp.spv", std::move(writer), float_bytes(0.0f),
                                             std::array<uint32_t, 2>{0, 0}, std::nullopt});
  ::testing::internal::CaptureStdout();
  // Compiled once: both frames below run the order found here.
  graph_->compile();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Sorted Nodes:\nWriter\nReader\n");

  // The values differ so that a second frame still showing the first one's writes would read 1.5
  // where 2.5 is expected.
  for (const float value : {1.5f, 2.5f}) {
    // Set before execute() runs the passes, so that this frame's dispatch gets this frame's value.
    writer_pass->push_constants = float_bytes(value);
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) { graph_->execute(cmd); });
    const auto bytes = testing::read_back_buffer(gpu_, *allocator_, *texels);
    ASSERT_EQ(bytes.size(), kExtent.width * kExtent.height * texel_bytes);
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), bytes.size());
    for (uint32_t y = 0; y < kExtent.height; ++y) {
      for (uint32_t x = 0; x < kExtent.width; ++x) {
        // Rows follow one another with four floats to a texel: texel (3, 2) starts at float (2 *
        // 20 + 3) * 4 = 172.
        const float* texel = &floats[(y * kExtent.width + x) * 4];
        ASSERT_EQ(texel[0], value) << x << ", " << y;
        // Its own coordinates in each texel show up a misplaced one, which the uniform first
        // channel could not. Integers this small are exact in a float, so equality holds.
        ASSERT_EQ(texel[1], static_cast<float>(x));
        ASSERT_EQ(texel[2], static_cast<float>(y));
        ASSERT_EQ(texel[3], 1.0f);
      }
    }
    // The reader leaves the image for sampling; the next frame's writer starts there.
    EXPECT_EQ(target->current_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
}

}  // namespace
}  // namespace velmora
