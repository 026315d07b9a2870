#pragma once

// The fixture of the render-pass tests on the device: validation on, a frame
// graph, the engine's samplers (the nearest and linear "Post Process Sampler"
// and the "Environment Cubemap Sampler"), and the few steps every such test
// takes: make images and buffers, fill them, run a frame, read back.

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/gpu_records.hpp"
#include "foundation/image_instance.hpp"
#include "foundation/sampler_instance.hpp"
#include "graphics/render/frame_graph.hpp"
#include "support/resource_fixture.hpp"

namespace velmora::testing {

// The engine's perspective camera looking from eye at target: y-flipped
// projection with depth -1..1, as the camera system makes it.
foundation::PerFrameData make_camera(glm::vec3 eye, glm::vec3 target, float fovy, float aspect, float znear,
                                     float zfar);

class PassFixture : public ResourceFixture {
 protected:
  void SetUp() override;
  void release() override;

  // Images made by the graph. A render target (is_external 0) that no pass
  // writes blocks the sort, so images a test fills itself are external.
  std::shared_ptr<foundation::ImageInstance> add_image(foundation::ImageTemplate image_template, uint32_t is_external);
  // 2D when the extent's depth is 1, 3D otherwise.
  std::shared_ptr<foundation::ImageInstance> add_image(const std::string& name, VkFormat format, VkExtent3D extent,
                                                       foundation::TextureType texture = foundation::TextureType::Color,
                                                       uint32_t is_external = 0);
  std::shared_ptr<foundation::ImageInstance> add_input_image(
      const std::string& name, VkFormat format, VkExtent3D extent,
      foundation::TextureType texture = foundation::TextureType::Color) {
    return add_image(name, format, extent, texture, 1);
  }
  // An external cube map of six size by size faces, with its mip chain if asked.
  std::shared_ptr<foundation::ImageInstance> add_input_cube_map(const std::string& name, VkFormat format, uint32_t size,
                                                                bool mipmapped = false);

  // A host-visible buffer, readable back, registered as external, holding
  // `bytes` and zeros up to `size`.
  std::shared_ptr<foundation::BufferInstance> add_buffer(const std::string& name, VkBufferUsageFlags usage, size_t size,
                                                         const void* bytes = nullptr, size_t byte_count = 0);
  template <typename T>
  std::shared_ptr<foundation::BufferInstance> add_buffer(const std::string& name, VkBufferUsageFlags usage,
                                                         const std::vector<T>& records, size_t capacity) {
    return add_buffer(name, usage, capacity * sizeof(T), records.data(), records.size() * sizeof(T));
  }
  // Rewrites the start of a host-visible buffer.
  void fill(const foundation::BufferInstance& buffer, const void* bytes, size_t size);

  // Clears layers [first_layer, first_layer + layers) of every level to one
  // colour and leaves the image in `layout`, tracked so that the graph's next
  // barrier keeps the contents.
  void clear_image(foundation::ImageInstance& image, glm::vec4 colour, uint32_t first_layer = 0,
                   uint32_t layers = VK_REMAINING_ARRAY_LAYERS,
                   VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // Moves a filled image to another layout, keeping its contents and its tracking true.
  void transition(foundation::ImageInstance& image, VkImageLayout layout);

  // Compiles the graph and returns what it printed (the pass order).
  std::string compile();
  // Compiles the graph unless the test did, then records and submits one frame of it.
  void run_frame();

  // Every texel of a 16- or 32-bit float image (all channels) or an R8 image, as floats.
  std::vector<float> read_floats(const foundation::ImageInstance& image);
  std::vector<unsigned char> read_buffer(const foundation::BufferInstance& buffer);

  std::unique_ptr<graphics::FrameGraph> graph_;
  std::unique_ptr<foundation::SamplerInstance> nearest_;
  std::unique_ptr<foundation::SamplerInstance> linear_;
  std::unique_ptr<foundation::SamplerInstance> cubemap_;
};

}  // namespace velmora::testing
