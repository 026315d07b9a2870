/*
 * Uploads images and buffers to the GPU through staging buffers, batching the copies into one
 * command buffer. The add functions queue tasks; flush runs them in order to record their
 * commands, submits once and waits on a fence before it destroys the staging buffers. Some tasks
 * carry an encoded source and decode it during the flush, while ready pixels and buffer data are
 * copied to staging when they are added. A byte budget bounds what is queued: an upload that would
 * exceed it first flushes the earlier ones. A source that cannot be loaded or uploaded is replaced
 * by an error checkerboard, so its image still ends up readable by shaders.
 */
#include "graphics/gpu/task_queue.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "foundation/error_checkerboard.hpp"
#include "foundation/luminance_unit.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/cube_faces.hpp"
#include "graphics/gpu/memory_barrier.hpp"
#include "graphics/gpu/presentation_lost.hpp"
#include "graphics/gpu/specular_prefilter.hpp"

namespace velmora::graphics {

using foundation::vk_check;

namespace {

// The two sides of an image barrier: the layout, accesses and stage before it, and those after it.
struct Transition {
  VkImageLayout old_layout;
  VkImageLayout new_layout;
  VkAccessFlags src_access;
  VkAccessFlags dst_access;
  VkPipelineStageFlags src_stage;
  VkPipelineStageFlags dst_stage;
};

// The undefined old layout lets the driver discard what the level held and waits for no earlier
// work. The writes that follow must therefore cover the whole level.
constexpr Transition kUndefinedToTransferDst{
    VK_IMAGE_LAYOUT_UNDEFINED,    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
    VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,    VK_PIPELINE_STAGE_TRANSFER_BIT};
// Makes the copied texels visible to fragment shaders. Reads from another shader stage are not
// covered by this barrier.
constexpr Transition kTransferDstToShaderRead{
    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
    VK_ACCESS_TRANSFER_WRITE_BIT,         VK_ACCESS_SHADER_READ_BIT,
    VK_PIPELINE_STAGE_TRANSFER_BIT,       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
// Used inside a mip chain, where a level that was just written becomes the source of the next
// blit.
constexpr Transition kTransferDstToSrc{VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                       VK_ACCESS_TRANSFER_WRITE_BIT,         VK_ACCESS_TRANSFER_READ_BIT,
                                       VK_PIPELINE_STAGE_TRANSFER_BIT,       VK_PIPELINE_STAGE_TRANSFER_BIT};
// Releases a level after the last blit that reads it.
constexpr Transition kTransferSrcToShaderRead{
    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
    VK_ACCESS_TRANSFER_READ_BIT,          VK_ACCESS_SHADER_READ_BIT,
    VK_PIPELINE_STAGE_TRANSFER_BIT,       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};

// Moves one mip level, across its first `layers` layers. Working level by level lets
// generate_mipmaps read one level of an image while it writes the next.
void transition(VkCommandBuffer cmd, VkImage image, uint32_t level, uint32_t layers, const Transition& t) {
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = t.src_access;
  barrier.dstAccessMask = t.dst_access;
  barrier.oldLayout = t.old_layout;
  barrier.newLayout = t.new_layout;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;  // no ownership transfer
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, layers};
  vkCmdPipelineBarrier(cmd, t.src_stage, t.dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Describes a copy of one layer into mip level 0 from the buffer at `offset`. Callers that fill
// other levels change mipLevel, and the row length where needed, on the result.
VkBufferImageCopy level0_copy(VkDeviceSize offset, uint32_t layer, uint32_t width, uint32_t height) {
  VkBufferImageCopy copy{};
  copy.bufferOffset = offset;
  copy.bufferRowLength = 0;  // tightly packed
  copy.bufferImageHeight = 0;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1};
  copy.imageOffset = {0, 0, 0};
  copy.imageExtent = {width, height, 1};
  return copy;
}

// The error checkerboard stands in for a source that does not decode, so that
// the image still gets defined contents of its own size.
ImageData error_image(uint32_t width, uint32_t height) {
  ImageData data;
  data.width = width;
  data.height = height;
  data.channels = 4;
  data.pixels = foundation::error_checkerboard_pixels(width, height);
  return data;
}

// Drops the checkerboard's alpha and maps bytes to 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
// The result has the three channels that upload_cubemap reads and gets its luminance scaling
// there. The index i steps through RGB floats while j steps through RGBA bytes.
HdrImageData error_hdr_image(uint32_t width, uint32_t height) {
  const std::vector<unsigned char> rgba = foundation::error_checkerboard_pixels(width, height);
  HdrImageData data;
  data.width = width;
  data.height = height;
  data.channels = 3;
  data.pixels.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0, j = 0; i < data.pixels.size(); i += 3, j += 4) {
    for (size_t c = 0; c < 3; ++c) data.pixels[i + c] = static_cast<float>(rgba[j + c]) / 255.0f;
  }
  return data;
}

void report_replaced(const std::exception& error) {
  fmt::print("{} Uploading the error checkerboard in its place.\n", error.what());
}

// Staging an upload of an equirectangular map of `file_size` takes: six faces
// of half its height in RGBA floats, with the prefiltered levels below them.
VkDeviceSize cube_staging_bytes(VkExtent2D file_size, bool specular_chain) {
  // A 2048 by 1024 map gives faces of 512. With the specular chain that makes 6 levels, 512 down
  // to 16, and level 0 alone takes 6 * 512 * 512 * 16 = 25165824 bytes.
  const uint32_t face = file_size.height / 2;
  const uint32_t levels = specular_chain ? specular_level_count(face) : 1;
  VkDeviceSize bytes = 0;
  for (uint32_t level = 0; level < levels; ++level) {
    const VkDeviceSize side = std::max(face >> level, 1u);
    // Six faces of four 4-byte floats a texel. The product is 64-bit because side is a
    // VkDeviceSize.
    bytes += 6 * side * side * 16;
  }
  return bytes;
}

// The first factor is widened so that the product is 64-bit: 32768 by 32768 texels need 2^32
// bytes, which would wrap to 0 in 32 bits.
VkDeviceSize rgba8_bytes(uint32_t width, uint32_t height) { return VkDeviceSize{width} * height * 4; }

// A full chain halves the longer side down to 1: 640 by 480 has bit_width(640) = 10 levels.
// generate_mipmaps uses the same formula, and the two must agree for the error fill to cover the
// same levels.
uint32_t levels_of(uint32_t width, uint32_t height, bool mipmapped) {
  return mipmapped ? static_cast<uint32_t>(std::bit_width(std::max(width, height))) : 1;
}

// The image was created from a size read earlier, so a file of another size cannot be copied into
// it. The runtime_error lands in the callers' catch, which uploads a checkerboard of the expected
// size instead.
template <typename Data>
void expect_size(const Data& data, VkExtent2D size, const std::filesystem::path& path) {
  if (data.width != size.width || data.height != size.height) {
    throw std::runtime_error("Image file changed size since its image was made: " + path.string());
  }
}

}  // namespace

// Expects level 0 to be written and in the transfer destination layout, and the image to have the
// full chain of levels. Each further level is blitted from the one above it, and on return the
// whole chain is in the shader read layout. A 5 by 3 image gets levels of 5 by 3, 2 by 1 and 1 by
// 1.
void generate_mipmaps(VkCommandBuffer cmd, uint32_t width, uint32_t height, VkImage image, bool is_cubemap) {
  const uint32_t layers = is_cubemap ? 6 : 1;
  const uint32_t levels = static_cast<uint32_t>(std::bit_width(std::max(width, height)));

  transition(cmd, image, 0, layers, kTransferDstToSrc);
  int32_t pw = static_cast<int32_t>(width);
  int32_t ph = static_cast<int32_t>(height);
  for (uint32_t level = 1; level < levels; ++level) {
    // The shorter side reaches 1 first and stays there, since a blit to an extent of 0 would copy
    // nothing.
    const int32_t nw = pw > 1 ? pw / 2 : 1;
    const int32_t nh = ph > 1 ? ph / 2 : 1;
    transition(cmd, image, level, layers, kUndefinedToTransferDst);
    for (uint32_t layer = 0; layer < layers; ++layer) {
      VkImageBlit blit{};
      blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, layer, 1};
      // The first corner of both boxes is zero from the initialiser, so the blit scales the whole
      // source level to the whole target level.
      blit.srcOffsets[1] = {pw, ph, 1};
      blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
      blit.dstOffsets[1] = {nw, nh, 1};
      vkCmdBlitImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                     &blit, VK_FILTER_LINEAR);
    }
    // The level above has been read for the last time and can go to the shaders.
    transition(cmd, image, level - 1, layers, kTransferSrcToShaderRead);
    // The last level is not a blit source, so it goes straight to the shaders; the others become
    // the source of the next round.
    transition(cmd, image, level, layers, level + 1 < levels ? kTransferDstToSrc : kTransferDstToShaderRead);
    pw = nw;
    ph = nh;
  }
  // With a single level the loop does not run, and level 0 still has to leave the transfer source
  // layout set before it.
  if (levels == 1) transition(cmd, image, 0, layers, kTransferSrcToShaderRead);
}

// Creates the one command buffer and fence that every flush reuses. The budget counts staging
// bytes of queued uploads.
TaskQueue::TaskQueue(foundation::IGpu* gpu, VkDeviceSize staging_budget) : gpu_(gpu), staging_budget_(staging_budget) {
  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets flush reset the command buffer by itself instead of resetting the whole pool.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  // The pool's family must be that of the graphics queue, to which flush submits.
  pool_info.queueFamilyIndex = gpu_->getGraphicsQueueFamily();
  vk_check(vkCreateCommandPool(gpu_->getDevice(), &pool_info, nullptr, &command_pool_),
           "vkCreateCommandPool(gpu_->getDevice(), &pool_info, nullptr, &command_pool_)");

  VkCommandBufferAllocateInfo alloc_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc_info.commandPool = command_pool_;
  alloc_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc_info.commandBufferCount = 1;
  vk_check(vkAllocateCommandBuffers(gpu_->getDevice(), &alloc_info, &cmd),
           "vkAllocateCommandBuffers(gpu_->getDevice(), &alloc_info, &cmd)");

  // Created unsignalled, because the first flush submits with it and then waits for it.
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  vk_check(vkCreateFence(gpu_->getDevice(), &fenceInfo, nullptr, &flushFence),
           "vkCreateFence(gpu_->getDevice(), &fenceInfo, nullptr, &flushFence)");
}

// Releases no Vulkan object. The owner calls cleanup for that while the device and the allocator
// still exist.
TaskQueue::~TaskQueue() = default;

// Drops queued tasks without running them, so uploads that matter need a flush first. The handles
// are nulled and the lists emptied, which makes a second call harmless. Destroying the pool also
// frees the command buffer.
void TaskQueue::cleanup() {
  const VkDevice device = gpu_->getDevice();
  for (const StagingBuffer& staging : staging_buffers_) {
    gpu_->getAllocator()->destroy_buffer(staging.buffer, staging.allocation);
  }
  staging_buffers_.clear();
  tasks_.clear();
  queued_bytes_ = 0;
  if (command_pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device, command_pool_, nullptr);
  if (flushFence != VK_NULL_HANDLE) vkDestroyFence(device, flushFence, nullptr);
  command_pool_ = VK_NULL_HANDLE;
  cmd = VK_NULL_HANDLE;
  flushFence = VK_NULL_HANDLE;
}

// Flushes the earlier uploads when the new one would pass the budget. With a budget of 64 and 50
// queued, 14 more still fit but 20 cause a flush. An upload larger than the budget is let through
// on an empty queue. Call it before creating the upload's staging buffer, because a flush destroys
// every buffer in staging_buffers_.
void TaskQueue::make_room(VkDeviceSize staging_bytes) {
  if (!tasks_.empty() && queued_bytes_ + staging_bytes > staging_budget_) flush();
}

// For tasks that create their staging buffer while they are recorded. The byte count is what the
// task is expected to need then, so the budget can be checked before anything is decoded.
void TaskQueue::enqueue(VkDeviceSize staging_bytes, std::function<void()> record) {
  make_room(staging_bytes);
  tasks_.push_back({std::move(record), staging_bytes});
  queued_bytes_ += staging_bytes;
}

// Moves the encoded bytes out of the caller's vector into the task and decodes them at the flush.
// The image must stay valid until then.
void TaskQueue::add_image(std::vector<unsigned char>& bytes, VkImage image, VkExtent3D extent, bool mipmapped) {
  enqueue(rgba8_bytes(extent.width, extent.height), [this, bytes = std::move(bytes), image, extent, mipmapped] {
    const ErrorFill fill{image, {extent.width, extent.height}, 1, levels_of(extent.width, extent.height, mipmapped)};
    upload_or_show_error("image bytes", fill, [&] {
      ImageData data;
      // A failed decode is replaced here, and the checkerboard takes the normal upload path with
      // its mipmaps. Failures of the upload itself reach upload_or_show_error outside.
      try {
        data = load_image_rgba8_from_memory(bytes, extent.width, extent.height);
      } catch (const std::runtime_error& error) {
        report_replaced(error);
        data = error_image(extent.width, extent.height);
      }
      upload_image(data, image, mipmapped);
    });
  });
}

// Reads the image's size from the file now, which the budget and the later size check need; the
// pixels are loaded at the flush.
void TaskQueue::add_image(const std::filesystem::path& path, VkImage image, bool is_cubemap, bool mipmapped) {
  const ImageInfo info = read_image_info(path);
  add_image(path, image, VkExtent2D{info.width, info.height}, is_cubemap, mipmapped);
}

// A cube map comes from an equirectangular file, so the image has square faces of half the file's
// height. The path and sizes are captured by value, because the task runs after this call has
// returned.
void TaskQueue::add_image(const std::filesystem::path& path, VkImage image, VkExtent2D file_size, bool is_cubemap,
                          bool mipmapped, foundation::MipChain mip_chain) {
  if (is_cubemap) {
    // The specular chain brings its own level count, which must be used alike for the fill, the
    // staging estimate and the upload. Without mipmaps the chain is not built, whatever mip_chain
    // says.
    const bool specular = mipmapped && mip_chain == foundation::MipChain::SpecularRadiance;
    const uint32_t face = file_size.height / 2;
    const ErrorFill fill{image,
                         {face, face},
                         6,
                         specular ? specular_level_count(face) : levels_of(face, face, mipmapped),
                         /*floats=*/true};
    enqueue(cube_staging_bytes(file_size, specular), [this, path, fill, file_size, mipmapped, mip_chain] {
      upload_or_show_error(path.string(), fill, [&] {
        HdrImageData data;
        try {
          data = load_hdr_image(path);
          expect_size(data, file_size, path);
        } catch (const std::runtime_error& error) {
          report_replaced(error);
          data = error_hdr_image(file_size.width, file_size.height);
        }
        upload_cubemap(data, fill.image, mipmapped, mip_chain);
      });
    });
    return;
  }
  const ErrorFill fill{image, file_size, 1, levels_of(file_size.width, file_size.height, mipmapped)};
  enqueue(rgba8_bytes(file_size.width, file_size.height), [this, path, fill, file_size, mipmapped] {
    upload_or_show_error(path.string(), fill, [&] {
      ImageData data;
      try {
        data = load_image_rgba8(path);
        expect_size(data, file_size, path);
      } catch (const std::runtime_error& error) {
        report_replaced(error);
        data = error_image(file_size.width, file_size.height);
      }
      upload_image(data, fill.image, mipmapped);
    });
  });
}

// Creates a CPU-side transfer source and enters it in staging_buffers_, which release_staging
// empties after the GPU has finished. When creation fails it throws `refusal` with nothing
// entered. Once entered, a buffer whose filling fails during a flush is still released with the
// others.
void TaskQueue::create_staging_buffer(StagingBuffer& buffer, VkDeviceSize size, const char* refusal) {
  VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  buffer_info.size = size;
  buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  foundation::AllocationCreateInfo allocation_info;
  allocation_info.usage = foundation::MemoryUsage::CpuOnly;
  if (gpu_->getAllocator()->create_buffer(&buffer_info, &allocation_info, &buffer.buffer, &buffer.allocation,
                                          nullptr) != VK_SUCCESS) {
    throw std::runtime_error(refusal);
  }
  staging_buffers_.push_back(buffer);
}

namespace {

// The copy is complete when this returns, so the source may be freed before the flush. The buffer
// must hold at least `size` bytes.
void fill_staging(foundation::IGpu* gpu, const StagingBuffer& staging, const void* bytes, size_t size) {
  void* mapped = nullptr;
  vk_check(gpu->getAllocator()->map_memory(staging.allocation, &mapped),
           "vmaMapMemory(gpu_->getAllocator(), staging.allocation, &mapped)");
  std::memcpy(mapped, bytes, size);
  gpu->getAllocator()->unmap_memory(staging.allocation);
}

}  // namespace

// Copies the pixels to staging at once, so a failure reaches the caller directly instead of
// turning into a checkerboard.
void TaskQueue::add_image(ImageData pixels, VkImage image, bool mipmapped) {
  const size_t size = static_cast<size_t>(pixels.channels) * pixels.height * pixels.width;
  // Must come before the staging buffer is made: a flush here would otherwise destroy the new
  // buffer before its task is queued.
  make_room(size);
  StagingBuffer staging;
  create_staging_buffer(staging, size);
  try {
    fill_staging(gpu_, staging, pixels.pixels.data(), size);
  } catch (...) {
    // No task will use it, and a flush with nothing queued frees nothing.
    gpu_->getAllocator()->destroy_buffer(staging.buffer, staging.allocation);
    // create_staging_buffer appended the buffer, so the last entry is the one just destroyed. Left
    // in the list it would be destroyed again by release_staging.
    staging_buffers_.pop_back();
    throw;
  }
  // The pixels go with this call; only the staging copy waits for the flush.
  tasks_.push_back({[this, buffer = staging.buffer, image, width = pixels.width, height = pixels.height, mipmapped] {
                      record_upload(buffer, image, width, height, mipmapped);
                    },
                    size});
  queued_bytes_ += size;
}

// Runs inside a flush, while cmd is recording. The steps that can throw come before record_upload,
// which is what lets upload_or_show_error start the image afresh.
void TaskQueue::upload_image(const ImageData& data, VkImage image, bool mipmapped) {
  const size_t size = static_cast<size_t>(data.channels) * data.height * data.width;
  StagingBuffer staging;
  create_staging_buffer(staging, size);
  fill_staging(gpu_, staging, data.pixels.data(), size);
  record_upload(staging.buffer, image, data.width, data.height, mipmapped);
}

// Records the copy into level 0 and leaves the image ready for fragment shaders, with or without a
// mip chain.
void TaskQueue::record_upload(VkBuffer staging, VkImage image, uint32_t width, uint32_t height, bool mipmapped) {
  transition(cmd, image, 0, 1, kUndefinedToTransferDst);
  const VkBufferImageCopy copy = level0_copy(0, 0, width, height);
  vkCmdCopyBufferToImage(cmd, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  // generate_mipmaps takes over level 0 in the transfer destination layout and does the final
  // transitions itself.
  if (mipmapped) {
    generate_mipmaps(cmd, width, height, image, /*is_cubemap=*/false);
  } else {
    transition(cmd, image, 0, 1, kTransferDstToShaderRead);
  }
}

// Copies the data to staging before returning, in parts no larger than the budget. With a budget
// of 64 and a size of 150 the parts are 64, 64 and 22, and each full part makes the next one flush
// it first. A size of 0 queues nothing. If a later part throws, the earlier ones stay queued or
// are already uploaded.
void TaskQueue::add_buffer(const void* data, VkDeviceSize size, VkBuffer destination, VkDeviceSize offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (VkDeviceSize done = 0; done < size;) {
    const VkDeviceSize part = std::min(size - done, staging_budget_);
    make_room(part);
    StagingBuffer staging;
    create_staging_buffer(staging, part, "Failed to create staging buffer for buffer upload.");
    try {
      fill_staging(gpu_, staging, bytes + done, static_cast<size_t>(part));
    } catch (...) {
      gpu_->getAllocator()->destroy_buffer(staging.buffer, staging.allocation);
      staging_buffers_.pop_back();
      throw;
    }
    // The region reads from the start of this part's own buffer and writes at the destination
    // offset plus what earlier parts covered. The handle and region are captured by value, as the
    // loop's locals are gone when the task runs.
    tasks_.push_back({[this, source = staging.buffer, destination, region = VkBufferCopy{0, offset + done, part}] {
                        // Earlier work on the queue may still read the buffer; later work reads the copy.
                        record_memory_barrier(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                                              VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
                        vkCmdCopyBuffer(cmd, source, destination, 1, &region);
                        // Makes the written bytes visible to later commands of whatever stage,
                        // since this code does not know how the buffer is used.
                        record_memory_barrier(cmd, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                              VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT);
                      },
                      part});
    queued_bytes_ += part;
    done += part;
  }
}

// Keeps one failed upload from stopping the rest of the flush. A lost presentation is passed on,
// because recording a substitute cannot help then.
void TaskQueue::upload_or_show_error(const std::string& source, const ErrorFill& fill,
                                     const std::function<void()>& upload) {
  try {
    upload();
  } catch (const PresentationLost&) {
    throw;
  } catch (const std::exception& error) {
    // Every step that can fail comes before the image's first command, so the
    // image is untouched and the fill starts it afresh.
    fmt::print("Failed to upload {}: {} Showing the error checkerboard in its place.\n", source, error.what());
    record_error_fill(fill);
  }
}

// Fills every level and layer from two checkerboard rows of the full width. For a width of 1024
// that is 8192 bytes, or 32768 as floats, however tall the image is, so it can succeed where a
// full staging buffer was refused. Without even that buffer, the image is cleared to zero.
void TaskQueue::record_error_fill(const ErrorFill& fill) {
  const uint32_t width = fill.extent.width;
  const std::vector<unsigned char> rows = foundation::error_checkerboard_pixels(width, 2);
  std::vector<float> float_rows;
  if (fill.floats) {
    // As a panorama's 1 is the luminance unit, so is the checkerboard's full channel.
    float_rows.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      // Each fourth value is alpha, which stays 1 and is not scaled as a luminance.
      float_rows[i] = i % 4 == 3 ? 1.0f : static_cast<float>(rows[i]) / 255.0f * foundation::kLuminanceUnit;
    }
  }
  const VkDeviceSize size = fill.floats ? float_rows.size() * sizeof(float) : rows.size();
  StagingBuffer staging;
  try {
    create_staging_buffer(staging, size);
    fill_staging(gpu_, staging, fill.floats ? static_cast<const void*>(float_rows.data()) : rows.data(),
                 static_cast<size_t>(size));
  } catch (const std::runtime_error&) {
    // The null handle marks the fallback to a clear below.
    staging.buffer = VK_NULL_HANDLE;  // a mapping that failed leaves its buffer to the flush's release
  }

  // Every level is moved before the writes, since a single clear or copy command covers them all.
  for (uint32_t level = 0; level < fill.levels; ++level) {
    transition(cmd, fill.image, level, fill.layers, kUndefinedToTransferDst);
  }
  if (staging.buffer == VK_NULL_HANDLE) {
    const VkClearColorValue black{};
    const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, fill.levels, 0, fill.layers};
    vkCmdClearColorImage(cmd, fill.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &all);
  } else {
    // Two rows repeat the pattern down every level: each copy starts on an even row.
    std::vector<VkBufferImageCopy> copies;
    for (uint32_t level = 0; level < fill.levels; ++level) {
      const uint32_t w = std::max(width >> level, 1u);
      const uint32_t h = std::max(fill.extent.height >> level, 1u);
      for (uint32_t layer = 0; layer < fill.layers; ++layer) {
        for (uint32_t y = 0; y < h; y += 2) {
          // An odd height ends with a single row: 5 rows are copied as 2, 2 and 1.
          VkBufferImageCopy copy = level0_copy(0, layer, w, std::min(h - y, 2u));
          // The rows in the buffer keep the full image width. A smaller level reads the first w
          // texels of each, and the stride must still skip the whole row.
          copy.bufferRowLength = width;
          copy.imageSubresource.mipLevel = level;
          copy.imageOffset.y = static_cast<int32_t>(y);
          copies.push_back(copy);
        }
      }
    }
    vkCmdCopyBufferToImage(cmd, staging.buffer, fill.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           static_cast<uint32_t>(copies.size()), copies.data());
  }
  for (uint32_t level = 0; level < fill.levels; ++level) {
    transition(cmd, fill.image, level, fill.layers, kTransferDstToShaderRead);
  }
}

// Converts a panorama on the CPU into six float faces, by way of a vertical cross, and uploads
// them. Like upload_image it does its conversion, allocation and filling before the first command,
// so a failure there leaves the image untouched.
void TaskQueue::upload_cubemap(const HdrImageData& data, VkImage image, bool mipmapped,
                               foundation::MipChain mip_chain) {
  PixelImage source = PixelImage::make(static_cast<int32_t>(data.width), static_cast<int32_t>(data.height), 1, 4,
                                       PixelImage::kFloat32, 0);
  // A panorama's 1 is the luminance unit. The cube's 32-bit floats hold a sun
  // disc scaled so; a half float would clip at 6.5.
  constexpr float unit = foundation::kLuminanceUnit;
  for (uint32_t y = 0; y < data.height; ++y) {
    for (uint32_t x = 0; x < data.width; ++x) {
      // Three floats a pixel, row by row: in a map 4 wide, x = 2 and y = 1 start at (4 + 2) * 3 =
      // 18.
      const float* rgb = data.pixels.data() + (static_cast<size_t>(y) * data.width + x) * 3;
      source.set_pixel(source, static_cast<int32_t>(x), static_cast<int32_t>(y),
                       {rgb[0] * unit, rgb[1] * unit, rgb[2] * unit, 1.0f});
    }
  }
  const PixelImage faces = convert_vertical_cross_to_cube_faces(convert_equirectangular_to_vertical_cross(source));
  // The specular chain writes its levels itself, so blitted mipmaps must not follow.
  if (mipmapped && mip_chain == foundation::MipChain::SpecularRadiance) {
    upload_specular_chain(faces, image);
    return;
  }
  const auto w = static_cast<uint32_t>(faces.width);
  const auto h = static_cast<uint32_t>(faces.height);
  const VkDeviceSize face_bytes = VkDeviceSize{w} * h * 16;

  StagingBuffer staging;
  create_staging_buffer(staging, 6 * face_bytes);
  fill_staging(gpu_, staging, faces.data.data(), faces.data.size());

  transition(cmd, image, 0, 6, kUndefinedToTransferDst);
  VkBufferImageCopy copies[6];
  // The faces lie one after the other in the buffer, so face 2 starts at 2 * face_bytes and goes
  // to layer 2.
  for (uint32_t face = 0; face < 6; ++face) copies[face] = level0_copy(face * face_bytes, face, w, h);
  vkCmdCopyBufferToImage(cmd, staging.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 6, copies);
  if (mipmapped) {
    generate_mipmaps(cmd, w, h, image, /*is_cubemap=*/true);
  } else {
    transition(cmd, image, 0, 6, kTransferDstToShaderRead);
  }
}

// Prefilters the faces on the CPU, which happens during the flush, and uploads the whole chain
// with one copy command. The level count comes from specular_level_count of the face size, as in
// the staging estimate and the error fill.
void TaskQueue::upload_specular_chain(const PixelImage& faces, VkImage image) {
  const auto face = static_cast<uint32_t>(faces.width);
  const std::vector<CubeLevel> chain = prefilter_specular(faces, specular_level_count(face));
  VkDeviceSize size = 0;
  for (const CubeLevel& level : chain) size += level.rgba.size() * sizeof(float);
  StagingBuffer staging;
  create_staging_buffer(staging, size);

  void* mapped = nullptr;
  vk_check(gpu_->getAllocator()->map_memory(staging.allocation, &mapped),
           "vmaMapMemory(gpu_->getAllocator(), staging.allocation, &mapped)");
  std::vector<VkBufferImageCopy> copies;
  VkDeviceSize offset = 0;
  // The levels are packed without gaps, each with its six faces in layer order. With faces of 32,
  // level 0 takes 6 * 32 * 32 * 16 = 98304 bytes, so level 1 starts there and its second face,
  // 4096 bytes on, at 102400.
  for (uint32_t level = 0; level < chain.size(); ++level) {
    const uint32_t n = chain[level].size;
    const VkDeviceSize face_bytes = VkDeviceSize{n} * n * 16;
    std::memcpy(static_cast<unsigned char*>(mapped) + offset, chain[level].rgba.data(), 6 * face_bytes);
    for (uint32_t layer = 0; layer < 6; ++layer) {
      VkBufferImageCopy copy = level0_copy(offset + layer * face_bytes, layer, n, n);
      copy.imageSubresource.mipLevel = level;
      copies.push_back(copy);
    }
    offset += 6 * face_bytes;
  }
  gpu_->getAllocator()->unmap_memory(staging.allocation);

  const auto levels = static_cast<uint32_t>(chain.size());
  // Recording starts after the mapping and copying are done, for the reason given in
  // upload_or_show_error.
  for (uint32_t level = 0; level < levels; ++level) transition(cmd, image, level, 6, kUndefinedToTransferDst);
  vkCmdCopyBufferToImage(cmd, staging.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         static_cast<uint32_t>(copies.size()), copies.data());
  for (uint32_t level = 0; level < levels; ++level) transition(cmd, image, level, 6, kTransferDstToShaderRead);
}

// Records, submits and waits for everything queued, so the uploads have finished on the GPU when
// it returns normally. The calling thread blocks meanwhile, including for the decoding that tasks
// do.
void TaskQueue::flush() {
  if (tasks_.empty()) return;

  vk_check(vkResetCommandBuffer(cmd, 0), "vkResetCommandBuffer(cmd, 0)");
  VkCommandBufferBeginInfo beginInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vk_check(vkBeginCommandBuffer(cmd, &beginInfo), "vkBeginCommandBuffer(cmd, &beginInfo)");

  // Tasks run in the order they were added, which keeps overlapping buffer writes in call order. A
  // task's bytes leave the count once it is recorded, so an emptied queue brings the count back to
  // zero.
  while (!tasks_.empty()) {
    tasks_.front().record();
    queued_bytes_ -= tasks_.front().staging_bytes;
    tasks_.pop_front();
  }

  vk_check(vkEndCommandBuffer(cmd), "vkEndCommandBuffer(cmd)");

  VkCommandBufferSubmitInfo command_buffer_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  command_buffer_info.commandBuffer = cmd;
  command_buffer_info.deviceMask = 0;
  VkSubmitInfo2 submitInfo2{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submitInfo2.commandBufferInfoCount = 1;
  submitInfo2.pCommandBufferInfos = &command_buffer_info;
  // The frame flushes from inside the main loop: a lost device ends the loop, as in an immediate submission.
  const VkResult submitted = vkQueueSubmit2(gpu_->getGraphicsQueue(), 1, &submitInfo2, flushFence);
  // Done before the check because the check may throw and skip the release at the end.
  if (submitted != VK_SUCCESS) release_staging();  // nothing submitted reads them
  check_presentation_result(submitted, "vkQueueSubmit2(gpu_->getGraphicsQueue(), 1, &submitInfo2, flushFence)");
  // The GPU may read the staging buffers until the fence signals, so they must outlive this wait.
  // If the wait fails, they stay listed for cleanup.
  check_presentation_result(vkWaitForFences(gpu_->getDevice(), 1, &flushFence, VK_TRUE, UINT64_MAX),
                            "vkWaitForFences(gpu_->getDevice(), 1, &flushFence, VK_TRUE, UINT64_MAX)");
  // A fence must be unsignalled when it is submitted again, so the next flush depends on this
  // reset.
  vk_check(vkResetFences(gpu_->getDevice(), 1, &flushFence), "vkResetFences(gpu_->getDevice(), 1, &flushFence)");
  vk_check(vkResetCommandBuffer(cmd, 0), "vkResetCommandBuffer(cmd, 0)");
  release_staging();
}

// Call this when the GPU no longer reads the buffers and no queued task refers to them. Both hold
// in flush, which has emptied the queue and either waited or failed to submit.
void TaskQueue::release_staging() {
  for (const StagingBuffer& staging : staging_buffers_) {
    gpu_->getAllocator()->destroy_buffer(staging.buffer, staging.allocation);
  }
  staging_buffers_.clear();
}

}  // namespace velmora::graphics
