/*
 * Builds small render-pass scenes on a real device: a test makes images and buffers through the
 * frame graph, fills them, runs a frame and reads the results back as bytes or floats. SetUp has
 * to run first, since the other steps use the graph, the device and the allocator. Clears and
 * transitions made outside the graph go through immediate submissions of their own, and each then
 * updates the layout, access and stage held in the ImageInstance, because later barriers and
 * read-backs start from that state.
 */
#include "support/pass_fixture.hpp"

#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "application/scene/camera_projection.hpp"
#include "support/image_barrier.hpp"
#include "support/read_back.hpp"

namespace velmora::testing {

foundation::PerFrameData make_camera(glm::vec3 eye, glm::vec3 target, float fovy, float aspect, float znear,
                                     float zfar) {
  foundation::PerspectiveProjection projection;
  projection.fovy = fovy;
  projection.near = znear;
  projection.far = zfar;
  foundation::PerFrameData data;
  // The up vector is fixed at +y, so the line from eye to target must not be vertical: the cross
  // product inside lookAt would be zero and the view would fill with NaN.
  data.view = glm::lookAt(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
  data.proj = application::projection_matrix(projection, aspect);
  data.inv_view = glm::inverse(data.view);
  // Inverts the product proj * view, so it takes a clip-space point straight back to world space,
  // subject to the divide by w.
  data.inv_viewProj = glm::inverse(data.proj * data.view);
  data.cull_view = data.view;
  data.cull_proj = data.proj;
  data.P00 = data.proj[0][0];
  data.P11 = data.proj[1][1];
  // The planes the camera system hands the passes: those the matrix is built with.
  data.znear = application::projection_near(projection);
  data.zfar = application::projection_far(projection);
  return data;
}

namespace {

// One filter serves both magnification and minification, and coordinates clamp to the edge on all
// three axes. The LOD range 0 to 1000 leaves a whole mip chain reachable.
std::unique_ptr<foundation::SamplerInstance> engine_sampler(VkDevice device, const char* name, VkFilter filter,
                                                            VkSamplerMipmapMode mipmap) {
  return foundation::make_sampler_instance(
      foundation::SamplerTemplate(name, filter, filter, mipmap, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                  VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                  VK_FALSE, 0.0f, 0.0f, 1000.0f, 1.0f),
      device);
}

// Covers all mip levels of the chosen layers, so a later change of layout must not assume that a
// single level was left behind.
void image_barrier(VkCommandBuffer cmd, const foundation::ImageInstance& image, VkImageLayout from, VkImageLayout to,
                   uint32_t first_layer, uint32_t layers) {
  full_image_barrier(cmd, image.image.image_handle,
                     {image.image_template.aspect_flags, 0, VK_REMAINING_MIP_LEVELS, first_layer, layers}, from, to);
}

// Records what the submission just made has done, so the layout must be the one its last barrier
// ended in. Access and stage are as broad as they can be, a memory write at any command, so a
// barrier built from them waits for that work and makes its writes available.
void track(foundation::ImageInstance& image, VkImageLayout layout) {
  image.current_layout = layout;
  image.current_access = VK_ACCESS_2_MEMORY_WRITE_BIT;
  image.current_stage = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
}

}  // namespace

void PassFixture::SetUp() {
  ResourceFixture::SetUp();
  // A fatal assertion returns from SetUp at once, leaving graph_ and the samplers null; release
  // checks for that.
  ASSERT_NE(gpu_.getDevice(), VK_NULL_HANDLE);
  graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
  const VkDevice device = gpu_.getDevice();
  nearest_ = engine_sampler(device, "Post Process Sampler", VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST);
  linear_ = engine_sampler(device, "Post Process Sampler", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR);
  cubemap_ = engine_sampler(device, "Environment Cubemap Sampler", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR);
}

void PassFixture::release() {
  // The graph was given a raw pointer to allocator_, so it is cleaned up before the base class
  // releases its own resources.
  if (graph_) graph_->cleanup();
  for (auto* sampler : {&nearest_, &linear_, &cubemap_}) {
    if (*sampler) (*sampler)->destroy();
  }
  ResourceFixture::release();
}

std::shared_ptr<foundation::ImageInstance> PassFixture::add_image(foundation::ImageTemplate image_template,
                                                                  uint32_t is_external) {
  return graph_->add_resource(std::move(image_template), is_external);
}

std::shared_ptr<foundation::ImageInstance> PassFixture::add_image(const std::string& name, VkFormat format,
                                                                  VkExtent3D extent, foundation::TextureType texture,
                                                                  uint32_t is_external) {
  foundation::ImageTemplate image_template(name);
  // An extent of 64 x 64 x 1 becomes an Image2D with depth 0 in the template, while 32 x 32 x 16
  // becomes an Image3D with depth 16.
  const bool volume = extent.depth > 1;
  image_template.set_image_type(texture, format,
                                volume ? foundation::ImageType::Image3D : foundation::ImageType::Image2D);
  image_template.set_image_size(extent.width, extent.height, volume ? extent.depth : 0);
  return add_image(std::move(image_template), is_external);
}

std::shared_ptr<foundation::ImageInstance> PassFixture::add_input_cube_map(const std::string& name, VkFormat format,
                                                                           uint32_t size, bool mipmapped) {
  foundation::ImageTemplate image_template(name);
  image_template.set_image_type(foundation::TextureType::Color, format, foundation::ImageType::Cubemap);
  image_template.set_image_size(size, size, 0);
  image_template.mipmapped = mipmapped;
  return add_image(std::move(image_template), 1);
}

std::shared_ptr<foundation::BufferInstance> PassFixture::add_buffer(const std::string& name, VkBufferUsageFlags usage,
                                                                    size_t size, const void* bytes, size_t byte_count) {
  // TRANSFER_SRC is added to whatever usage the caller asks for because read_buffer copies from
  // the buffer on the device.
  const auto buffer = allocator_->create_buffer(
      foundation::BufferTemplate(name, size, usage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, foundation::MemoryUsage::Auto,
                                 foundation::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0));
  // Staging the contents in a zeroed vector gives the tail a known value: 3 records of 16 bytes
  // with a capacity of 8 make 128 bytes, 48 copied and 80 zero. byte_count must not exceed size.
  // With the default null bytes the count is 0 and memcpy is skipped.
  std::vector<unsigned char> contents(size, 0);
  if (byte_count > 0) std::memcpy(contents.data(), bytes, byte_count);
  buffer->copy_to_mapped(gpu_.getAllocator(), contents.data(), contents.size());
  return graph_->add_resource(buffer);
}

void PassFixture::fill(const foundation::BufferInstance& buffer, const void* bytes, size_t size) {
  buffer.copy_to_mapped(gpu_.getAllocator(), bytes, size);
}

void PassFixture::clear_image(foundation::ImageInstance& image, glm::vec4 colour, uint32_t first_layer, uint32_t layers,
                              VkImageLayout layout) {
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
    // Starting from UNDEFINED discards the old texels of these layers, which is harmless as the
    // clear overwrites them at every level. Layers outside the range are not touched.
    image_barrier(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, first_layer, layers);
    const VkClearColorValue value{{colour.r, colour.g, colour.b, colour.a}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, first_layer, layers};
    vkCmdClearColorImage(cmd, image.image.image_handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
    image_barrier(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, layout, first_layer, layers);
  });
  // The instance holds one layout for the whole image, so when layers are cleared in separate
  // calls, give each call the same layout.
  track(image, layout);
}

void PassFixture::transition(foundation::ImageInstance& image, VkImageLayout layout) {
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
    // The old layout comes from the tracked state; if that were UNDEFINED, Vulkan would be free to
    // drop the contents.
    image_barrier(cmd, image, image.current_layout, layout, 0, VK_REMAINING_ARRAY_LAYERS);
  });
  track(image, layout);
}

std::string PassFixture::compile() {
  ::testing::internal::CaptureStdout();
  graph_->compile();
  return ::testing::internal::GetCapturedStdout();
}

void PassFixture::run_frame() {
  // An empty sorted_nodes is taken to mean that the graph is not compiled yet. The text compile
  // returns is dropped here, so a test that checks the pass order calls compile itself first.
  if (graph_->sorted_nodes.empty()) compile();
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) { graph_->execute(cmd); });
}

std::vector<float> PassFixture::read_floats(const foundation::ImageInstance& image) {
  // Reads level 0 of layer 0 in the image's tracked layout; the format then decides how the bytes
  // are decoded.
  const auto bytes = read_back_image(gpu_, *allocator_, image);
  std::vector<float> values;
  if (image.image_template.format == VK_FORMAT_R8_UNORM) {
    // Undoes the UNORM encoding: byte 255 gives 1.0 and byte 51 gives 0.2.
    for (const unsigned char byte : bytes) values.push_back(static_cast<float>(byte) / 255.0f);
    return values;
  }
  if (image.image_template.format == VK_FORMAT_R32G32B32A32_SFLOAT) {
    values.resize(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
  }
  // Two bytes make one half float, so a 2 x 2 RGBA16F image of 32 bytes gives 16 values, four in a
  // row per texel. The bits 0x3C00 unpack to 1.0.
  values.resize(bytes.size() / 2);
  for (size_t i = 0; i < values.size(); ++i) {
    uint16_t half = 0;
    std::memcpy(&half, &bytes[i * 2], 2);
    values[i] = glm::unpackHalf1x16(half);
  }
  return values;
}

std::vector<unsigned char> PassFixture::read_buffer(const foundation::BufferInstance& buffer) {
  return read_back_buffer(gpu_, *allocator_, buffer);
}

}  // namespace velmora::testing
