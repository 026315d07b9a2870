#pragma once

// A device with validation on, a frame graph and the engine's two
// post-process samplers, for running one render pass on known inputs and
// reading back what it wrote.

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "foundation/gpu_records.hpp"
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

  // An image made by the graph: 2D when depth is 1, 3D otherwise. A render
  // target (flag 0) that no pass writes blocks the sort, so images the test
  // uploads are external (flag 1).
  std::shared_ptr<foundation::ImageInstance> add_image(const std::string& name, VkFormat format, VkExtent3D extent,
                                                       foundation::TextureType texture = foundation::TextureType::Color,
                                                       uint32_t is_external = 0);
  std::shared_ptr<foundation::ImageInstance> add_input_image(
      const std::string& name, VkFormat format, VkExtent3D extent,
      foundation::TextureType texture = foundation::TextureType::Color) {
    return add_image(name, format, extent, texture, 1);
  }
  // A host-visible buffer holding `bytes` (zero-filled up to `size`), registered as external.
  std::shared_ptr<foundation::BufferInstance> add_buffer(const std::string& name, VkBufferUsageFlags usage, size_t size,
                                                         const void* bytes, size_t byte_count);
  template <typename T>
  std::shared_ptr<foundation::BufferInstance> add_buffer(const std::string& name, VkBufferUsageFlags usage,
                                                         const std::vector<T>& records, size_t capacity) {
    return add_buffer(name, usage, capacity * sizeof(T), records.data(), records.size() * sizeof(T));
  }

  // Compiles the graph unless the test did, then records and submits one frame of it.
  void run_frame();

  // Every texel of a 16-bit float image (all channels) or an R8 image, as floats.
  std::vector<float> read_floats(const foundation::ImageInstance& image);

  std::unique_ptr<graphics::FrameGraph> graph_;
  std::unique_ptr<foundation::SamplerInstance> nearest_;
  std::unique_ptr<foundation::SamplerInstance> linear_;
};

}  // namespace velmora::testing
