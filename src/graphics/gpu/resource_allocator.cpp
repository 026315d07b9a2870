/*
 * Creates images and buffers on the GPU from templates and keeps a record of each until it is
 * released. create_image takes its contents from a file, from decoded pixels or from encoded
 * bytes, or leaves them undefined; in each case allocate_image makes the image and its view, and
 * pixels are handed to task_queue_ for a later upload. The images_ and buffers_ records, not the
 * returned instances, decide what cleanup destroys. destroy_buffer can release a buffer earlier,
 * and upload_buffer queues new contents for one.
 */
#include "graphics/gpu/resource_allocator.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "foundation/engine_config.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/image_decoding.hpp"
#include "graphics/gpu/specular_prefilter.hpp"

namespace velmora::graphics {

using foundation::vk_check;

namespace {

using foundation::AllocatedImage;
using foundation::ImageTemplate;
using foundation::ImageType;
using foundation::TextureType;

// Each mip level is blitted from the one before, so the image is both source and destination of
// transfers.
constexpr VkImageUsageFlags kMipmapUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

// Counts the levels down to a single texel along the longer side: 1024 by 512 gives
// bit_width(1024) = 11, for the sizes 1024, 512 and so on to 1.
uint32_t mip_levels(uint32_t width, uint32_t height) {
  return static_cast<uint32_t>(std::bit_width(std::max(width, height)));
}

// The format of an image made from a file or bytes: four 8-bit channels,
// sRGB-encoded when the template asks for it (colour), so that the device
// decodes before it filters and the mip chain's blits average light; the bytes
// as linear values otherwise.
VkFormat rgba8_format(const ImageTemplate& image_template) {
  return image_template.format == VK_FORMAT_R8G8B8A8_SRGB ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
}

// Devices offer sRGB formats no storage-image use (lavapipe does not either),
// and nothing writes a colour texture from a shader.
VkImageUsageFlags usage_for_format(VkImageUsageFlags usage, VkFormat format) {
  return format == VK_FORMAT_R8G8B8A8_SRGB ? usage & ~VkImageUsageFlags{VK_IMAGE_USAGE_STORAGE_BIT} : usage;
}

// Depth plays no part in the count, so a 3D image gets the levels of its width and height.
uint32_t levels_of(const ImageTemplate& image_template, VkExtent3D extent) {
  return image_template.mipmapped ? mip_levels(extent.width, extent.height) : 1;
}

foundation::AllocationCreateInfo device_local_memory() {
  foundation::AllocationCreateInfo info;
  info.usage = foundation::MemoryUsage::GpuOnly;
  // As a required flag this rules out other memory types, so creation fails rather than falling
  // back to memory that is not device local.
  info.required_flags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  return info;
}

}  // namespace

// Color lists storage use for each format; allocate_image takes it away again for sRGB through
// usage_for_format. The final return covers a value outside the enumerators, and leaving out a
// default case lets compilers warn when a new one is not handled.
VkImageUsageFlags image_usage_for(TextureType type) {
  switch (type) {
    case TextureType::Color:
      return VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
             VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    case TextureType::Depth:
      return VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  }
  return 0;
}

ResourceAllocator::ResourceAllocator(foundation::IGpu* gpu, VkDeviceSize staging_budget)
    : gpu_(gpu), task_queue_(gpu, staging_budget) {}

// Does not call cleanup, so the owner must do that while the device still exists; otherwise the
// records go and their Vulkan objects stay.
ResourceAllocator::~ResourceAllocator() = default;

VkExtent3D ResourceAllocator::size_of(const ImageTemplate& image_template) const {
  VkExtent3D extent;
  // A float is a scale of the configured window size, not of the current one. The product is
  // truncated: 0.25 of a width of 1366 is 341.5 and gives 341.
  if (const float* scale = std::get_if<float>(&image_template.image_size)) {
    const auto& config = foundation::EngineConfig::get();
    extent = {static_cast<uint32_t>(static_cast<float>(config.windowedWidth) * *scale),
              static_cast<uint32_t>(static_cast<float>(config.windowedHeight) * *scale), 1};
  } else if (const VkExtent3D* absolute = std::get_if<VkExtent3D>(&image_template.image_size)) {
    extent = *absolute;
  } else {
    throw std::runtime_error("Invalid image size type.");
  }
  // Only a 3D image has depth; a template may have changed type after its size was set.
  if (image_template.image_type != ImageType::Image3D) {
    extent.depth = 1;
  } else if (extent.depth == 0) {
    throw std::runtime_error("Depth must be positive for 3D images.");
  }
  return extent;
}

std::shared_ptr<foundation::ImageInstance> ResourceAllocator::create_image(ImageTemplate&& image_template) {
  // Checked for every source, even a cube map file, whose image does not use the template's
  // format.
  if (image_template.format == VK_FORMAT_UNDEFINED) throw std::runtime_error("Image format must be specified.");
  const VkImageUsageFlags usage =
      image_usage_for(image_template.texture_type) | (image_template.mipmapped ? kMipmapUsage : 0);
  // A file or decoded pixels replace this extent below, but size_of still runs first, so the
  // template needs a valid size in those cases too.
  VkExtent3D extent = size_of(image_template);
  AllocatedImage image;

  if (const auto* path = std::get_if<std::filesystem::path>(&image_template.initial_value)) {
    const ImageInfo info = read_image_info(*path);
    // Tested before decoded_pixels, so a cube map from a file always takes its contents from that
    // file.
    if (image_template.image_type == ImageType::Cubemap) {
      const uint32_t face = cube_face_size(info, *path);
      const bool specular = image_template.mip_chain == foundation::MipChain::SpecularRadiance;
      // A specular chain stops at the face size of its roughest level, while a plain one goes down
      // to one texel. For a face of 512 that is 6 levels (512 to 16) against 10 (512 to 1).
      const uint32_t levels =
          !image_template.mipmapped ? 1 : specular ? specular_level_count(face) : mip_levels(face, face);
      image = allocate_cube_from_file(*path, usage, face, levels);
      // The queue is given the size of the whole source picture, which need not be the face size;
      // the instance records the face size.
      task_queue_.add_image(*path, image.image_handle, VkExtent2D{info.width, info.height}, /*is_cubemap=*/true,
                            image_template.mipmapped, image_template.mip_chain);
      extent = {face, face, 1};
    } else if (image_template.decoded_pixels) {
      image = allocate_decoded(image_template, usage, extent);
    } else {
      extent = {info.width, info.height, 1};
      image = allocate_image(image_template.name, rgba8_format(image_template), usage, extent,
                             image_template.aspect_flags, image_template.image_type, levels_of(image_template, extent));
      task_queue_.add_image(*path, image.image_handle, VkExtent2D{info.width, info.height}, /*is_cubemap=*/false,
                            image_template.mipmapped);
    }
  } else if (auto* bytes = std::get_if<std::vector<unsigned char>>(&image_template.initial_value)) {
    // Moved out so that the instance, which takes over the template at the end, does not keep the
    // encoded bytes in memory.
    std::vector<unsigned char> data = std::move(*bytes);
    if (image_template.decoded_pixels) {
      image = allocate_decoded(image_template, usage, extent);  // the bytes are not needed again
    } else {
      // The image has to be allocated before the queued upload runs, so its real size is read from
      // the bytes now and replaces the template's.
      const ImageInfo info = read_image_info_from_memory(data.data(), data.size(), extent.width, extent.height);
      extent = {info.width, info.height, 1};
      image = allocate_image(image_template.name, rgba8_format(image_template), usage, extent,
                             image_template.aspect_flags, image_template.image_type, levels_of(image_template, extent));
      task_queue_.add_image(data, image.image_handle, extent, image_template.mipmapped);
    }
  } else {
    // A clear colour is recorded only: the contents stay undefined until a pass writes them.
    image = allocate_image(image_template.name, image_template.format, usage, extent, image_template.aspect_flags,
                           image_template.image_type, levels_of(image_template, extent));
  }
  // The template is moved from here, so this must stay the last use of it. The extent passed on is
  // the one the image was really made with.
  return std::make_shared<foundation::ImageInstance>(std::move(image_template), image, extent);
}

AllocatedImage ResourceAllocator::allocate_decoded(ImageTemplate& image_template, VkImageUsageFlags usage,
                                                   VkExtent3D& extent) {
  foundation::ImagePixels pixels = std::move(*image_template.decoded_pixels);
  // Moving out of an optional leaves it engaged, so the reset is what marks the pixels as gone.
  image_template.decoded_pixels.reset();
  // Four bytes per pixel, so 2 by 3 pixels need exactly 24. Widening to size_t before multiplying
  // avoids a 32-bit overflow for large images, and the zero tests are needed because an empty
  // picture with no bytes would pass the size comparison.
  if (pixels.width == 0 || pixels.height == 0 ||
      pixels.rgba.size() != static_cast<size_t>(pixels.width) * pixels.height * 4) {
    throw std::runtime_error("Decoded pixels do not fill their image: " + image_template.name);
  }
  // Set before the allocation because levels_of counts the mip levels from it.
  extent = {pixels.width, pixels.height, 1};
  const AllocatedImage image =
      allocate_image(image_template.name, rgba8_format(image_template), usage, extent, image_template.aspect_flags,
                     image_template.image_type, levels_of(image_template, extent));
  ImageData data;
  data.width = pixels.width;
  data.height = pixels.height;
  data.channels = 4;
  data.pixels = std::move(pixels.rgba);
  try {
    task_queue_.add_image(std::move(data), image.image_handle, image_template.mipmapped);
  } catch (...) {
    // An image that will never get its pixels is of no use to anyone.
    release_last_image();
    throw;
  }
  return image;
}

// images_ must not be empty. The record is copied before pop_back, which would leave a reference
// dangling, and the view goes before the image it was made from.
void ResourceAllocator::release_last_image() {
  const AllocatedImage image = images_.back();
  images_.pop_back();
  if (image.image_view != VK_NULL_HANDLE) vkDestroyImageView(gpu_->getDevice(), image.image_view, nullptr);
  gpu_->getAllocator()->destroy_image(image.image_handle, image.allocation);
}

AllocatedImage ResourceAllocator::allocate_image(const std::string& name, VkFormat format, VkImageUsageFlags usage,
                                                 VkExtent3D extent, VkImageAspectFlags aspect, ImageType image_type,
                                                 uint32_t levels) {
  // To Vulkan a cube map is a 2D image with six layers; the compatibility flag is what allows a
  // cube view of it.
  const bool cube = image_type == ImageType::Cubemap;
  VkImageCreateInfo img_info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  img_info.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
  img_info.imageType = image_type == ImageType::Image3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  img_info.format = format;
  img_info.extent = extent;
  img_info.mipLevels = levels;
  img_info.arrayLayers = cube ? 6 : 1;
  img_info.samples = VK_SAMPLE_COUNT_1_BIT;
  img_info.tiling = VK_IMAGE_TILING_OPTIMAL;
  img_info.usage = usage_for_format(usage, format);
  img_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  img_info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

  const foundation::AllocationCreateInfo allocation_info = device_local_memory();
  AllocatedImage image;
  vk_check(
      gpu_->getAllocator()->create_image(&img_info, &allocation_info, &image.image_handle, &image.allocation, nullptr),
      "vmaCreateImage(gpu_->getAllocator(), &img_info, &allocation_info, &image.image_handle, &image.allocation, "
      "nullptr)");
  // Recorded before the view exists, so that if creating the view throws, cleanup still finds the
  // image, with a null view. The view is filled in below once it has been made.
  images_.push_back(image);
  gpu_->setDebugName(name, VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(image.image_handle));

  VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view_info.image = image.image_handle;
  view_info.viewType = cube                               ? VK_IMAGE_VIEW_TYPE_CUBE
                       : image_type == ImageType::Image3D ? VK_IMAGE_VIEW_TYPE_3D
                                                          : VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = format;
  view_info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                          VK_COMPONENT_SWIZZLE_IDENTITY};
  // The view spans every mip level and layer, so one view serves the whole image or cube.
  view_info.subresourceRange = {aspect, 0, img_info.mipLevels, 0, img_info.arrayLayers};
  vk_check(vkCreateImageView(gpu_->getDevice(), &view_info, nullptr, &image.image_view),
           "vkCreateImageView(gpu_->getDevice(), &view_info, nullptr, &image.image_view)");
  images_.back().image_view = image.image_view;
  gpu_->setDebugName(name + " View", VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<uint64_t>(image.image_view));
  return image;
}

// The format is fixed at four 32-bit floats and the aspect at colour, whatever the template says,
// which keeps radiance above 1.
AllocatedImage ResourceAllocator::allocate_cube_from_file(const std::filesystem::path& path, VkImageUsageFlags usage,
                                                          uint32_t face, uint32_t levels) {
  // A cube map made from a file is named after the file, not the resource.
  return allocate_image(path.filename().string(), VK_FORMAT_R32G32B32A32_SFLOAT, usage, {face, face, 1},
                        VK_IMAGE_ASPECT_COLOR_BIT, ImageType::Cubemap, levels);
}

std::shared_ptr<foundation::BufferInstance> ResourceAllocator::create_buffer(
    foundation::BufferTemplate&& buffer_template) {
  VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  buffer_info.flags = buffer_template.create_flags;
  buffer_info.size = buffer_template.size;
  // Added to every buffer, since vkGetBufferDeviceAddress below may only be called on one created
  // with this usage.
  buffer_info.usage = buffer_template.usage | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
  buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

  foundation::AllocationCreateInfo allocation_info;
  allocation_info.flags = buffer_template.allocation_flags;
  allocation_info.usage = buffer_template.memory_usage;
  allocation_info.required_flags = buffer_template.required_flags;

  foundation::AllocatedBuffer buffer;
  vk_check(gpu_->getAllocator()->create_buffer(&buffer_info, &allocation_info, &buffer.buffer_handle,
                                               &buffer.allocation, &buffer.info),
           "vmaCreateBuffer(gpu_->getAllocator(), &buffer_info, &allocation_info, &buffer.buffer_handle, "
           "&buffer.allocation, &buffer.info)");
  // Recorded straight after creation, so that cleanup can release the buffer whatever happens in
  // the steps that follow.
  buffers_.emplace(buffer.buffer_handle, buffer.allocation);
  gpu_->setDebugName(buffer_template.name, VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(buffer.buffer_handle));

  VkBufferDeviceAddressInfo address_info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
  address_info.buffer = buffer.buffer_handle;
  buffer.address = vkGetBufferDeviceAddress(gpu_->getDevice(), &address_info);

  return std::make_shared<foundation::BufferInstance>(std::move(buffer_template), buffer);
}

void ResourceAllocator::destroy_buffer(const std::shared_ptr<foundation::BufferInstance>& buffer) {
  const auto made = buffers_.find(buffer->buffer.buffer_handle);
  // A driver may reuse a handle value once its buffer is destroyed, so a stale instance could
  // carry the handle of a newer buffer. Comparing the allocation as well helps tell the two apart.
  // The destruction is not put off, so the GPU must have finished with the buffer.
  if (made == buffers_.end() || made->second != buffer->buffer.allocation) return;
  buffers_.erase(made);
  gpu_->getAllocator()->destroy_buffer(buffer->buffer.buffer_handle, buffer->buffer.allocation);
}

void ResourceAllocator::upload_buffer(const foundation::BufferInstance& buffer, VkDeviceSize offset, const void* data,
                                      VkDeviceSize size) {
  // Written as a subtraction because offset + size could wrap around and pass. With a buffer of
  // 256 bytes and an offset of 200, up to 56 bytes fit; the first test keeps the subtraction from
  // going below zero.
  if (offset > buffer.buffer_template.size || size > buffer.buffer_template.size - offset) {
    throw std::runtime_error("Upload past the end of " + buffer.buffer_template.name);
  }
  task_queue_.add_buffer(data, size, buffer.buffer.buffer_handle, offset);
}

// Both containers are cleared after their objects are destroyed, so a second call does not destroy
// an image or buffer twice.
void ResourceAllocator::cleanup() {
  foundation::IMemoryAllocator* allocator = gpu_->getAllocator();
  for (const AllocatedImage& image : images_) {
    if (image.image_view != VK_NULL_HANDLE) vkDestroyImageView(gpu_->getDevice(), image.image_view, nullptr);
    allocator->destroy_image(image.image_handle, image.allocation);
  }
  images_.clear();
  for (const auto& [buffer, allocation] : buffers_) allocator->destroy_buffer(buffer, allocation);
  buffers_.clear();
  task_queue_.cleanup();
}

}  // namespace velmora::graphics
