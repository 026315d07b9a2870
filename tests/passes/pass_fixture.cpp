/*
 * Builds the camera data and runs the frame graph for tests of single render passes. SetUp makes
 * the graph on the base fixture's allocator and two samplers on its device. A test then registers
 * images and buffers with the graph, adds passes, calls run_frame and reads the results back as
 * floats. The samplers and the graph borrow the device and allocator, so release lets go of them
 * before the base class.
 */
#include "passes/pass_fixture.hpp"

#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "application/scene/camera_projection.hpp"
#include "support/read_back.hpp"

namespace velmora::testing {

// Up is fixed at +Y, so looking straight up or down makes lookAt normalise a zero cross product
// and fills the view with NaN. The culling matrices copy the rendering ones, so both use the same
// frustum.
foundation::PerFrameData make_camera(glm::vec3 eye, glm::vec3 target, float fovy, float aspect, float znear,
                                     float zfar) {
  foundation::PerspectiveProjection projection;
  projection.fovy = fovy;
  projection.near = znear;
  projection.far = zfar;
  foundation::PerFrameData data;
  data.view = glm::lookAt(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
  data.proj = application::projection_matrix(projection, aspect);
  data.inv_view = glm::inverse(data.view);
  // Takes clip space back to world space; the result still needs dividing by its w.
  data.inv_viewProj = glm::inverse(data.proj * data.view);
  data.cull_view = data.view;
  data.cull_proj = data.proj;
  data.P00 = data.proj[0][0];
  data.P11 = data.proj[1][1];
  data.znear = znear;
  data.zfar = zfar;
  return data;
}

namespace {

std::unique_ptr<foundation::SamplerInstance> post_process_sampler(VkDevice device, VkFilter filter,
                                                                  VkSamplerMipmapMode mipmap) {
  return foundation::make_sampler_instance(
      foundation::SamplerTemplate("Post Process Sampler", filter, filter, mipmap, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                  VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                  VK_FALSE, 0.0f, 0.0f, 1000.0f, 1.0f),
      device);
}

}  // namespace

void PassFixture::SetUp() {
  ResourceFixture::SetUp();
  // A failed assertion returns from SetUp here with graph_ and both samplers still null, which is
  // why release checks each pointer.
  ASSERT_NE(gpu_.getDevice(), VK_NULL_HANDLE);
  graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
  nearest_ = post_process_sampler(gpu_.getDevice(), VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST);
  linear_ = post_process_sampler(gpu_.getDevice(), VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR);
}

void PassFixture::release() {
  if (graph_) graph_->cleanup();
  if (nearest_) nearest_->destroy();
  if (linear_) linear_->destroy();
  ResourceFixture::release();
}

std::shared_ptr<foundation::ImageInstance> PassFixture::add_image(const std::string& name, VkFormat format,
                                                                  VkExtent3D extent, foundation::TextureType texture,
                                                                  uint32_t is_external) {
  foundation::ImageTemplate image_template(name);
  const bool volume = extent.depth > 1;
  image_template.set_image_type(texture, format,
                                volume ? foundation::ImageType::Image3D : foundation::ImageType::Image2D);
  // A 2D image passes depth 0, not 1; only a depth of 2 or more makes a volume.
  image_template.set_image_size(extent.width, extent.height, volume ? extent.depth : 0);
  return graph_->add_resource(std::move(image_template), is_external);
}

std::shared_ptr<foundation::BufferInstance> PassFixture::add_buffer(const std::string& name, VkBufferUsageFlags usage,
                                                                    size_t size, const void* bytes, size_t byte_count) {
  const auto buffer = allocator_->create_buffer(foundation::BufferTemplate(
      name, size, usage, foundation::MemoryUsage::Auto, foundation::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0));
  // The whole buffer is uploaded from a zeroed copy, so the tail has known contents: 3 floats with
  // a capacity of 8 give 12 bytes of data and 20 of zeros. byte_count must not exceed size, or the
  // memcpy overruns the copy. With byte_count 0, bytes may be null.
  std::vector<unsigned char> contents(size, 0);
  if (byte_count > 0) std::memcpy(contents.data(), bytes, byte_count);
  buffer->copy_to_mapped(gpu_.getAllocator(), contents.data(), contents.size());
  return graph_->add_resource(buffer);
}

void PassFixture::run_frame() {
  // An empty sorted_nodes stands for a graph not yet compiled, so later frames reuse the order.
  if (graph_->sorted_nodes.empty()) graph_->compile();
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) { graph_->execute(cmd); });
}

std::vector<float> PassFixture::read_floats(const foundation::ImageInstance& image) {
  const auto bytes = read_back_image(gpu_, *allocator_, image);
  std::vector<float> values;
  if (image.image_template.format == VK_FORMAT_R8_UNORM) {
    for (const unsigned char byte : bytes) values.push_back(static_cast<float>(byte) / 255.0f);
    return values;
  }
  // Every format other than R8_UNORM is decoded as 16-bit halves, so a 32-bit format would give
  // meaningless values. Channels stay interleaved: texel i of an RGBA image starts at values[4 *
  // i].
  values.resize(bytes.size() / 2);
  for (size_t i = 0; i < values.size(); ++i) {
    uint16_t half = 0;
    std::memcpy(&half, &bytes[i * 2], 2);
    values[i] = glm::unpackHalf1x16(half);
  }
  return values;
}

}  // namespace velmora::testing
