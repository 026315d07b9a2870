#pragma once

#include <volk.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <vector>

#include "foundation/i_gpu.hpp"
#include "foundation/i_memory_allocator.hpp"
#include "foundation/non_copyable.hpp"
#include "foundation/resource_template.hpp"
#include "graphics/gpu/cube_faces.hpp"
#include "graphics/gpu/image_decoding.hpp"

namespace velmora::graphics {

struct StagingBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  foundation::Allocation allocation = nullptr;
};

// Records the mip chain of a colour image whose level 0 is in
// TRANSFER_DST_OPTIMAL, and leaves every level and layer SHADER_READ_ONLY_OPTIMAL.
// The blits filter in the image's own format: an sRGB image's levels average
// decoded light, not its encoded bytes.
void generate_mipmaps(VkCommandBuffer cmd, uint32_t width, uint32_t height, VkImage image, bool is_cubemap);

// Image uploads queued when images are made and run together at the next
// flush: one command buffer, one submission, one wait.
class TaskQueue : foundation::NonCopyable<TaskQueue> {
 public:
  explicit TaskQueue(foundation::IGpu* gpu);
  ~TaskQueue();

  // Queues decoding or taking the bytes as raw RGBA8 pixels of `extent`.
  void add_image(std::vector<unsigned char>& bytes, VkImage image, VkExtent3D extent, bool mipmapped);
  // Queues the upload of pixels decoded already.
  void add_image(ImageData pixels, VkImage image, bool mipmapped);
  // Queues decoding the file (as an equirectangular HDR map for a cube map,
  // whose relative radiance the upload turns into the engine's luminance unit).
  void add_image(const std::filesystem::path& path, VkImage image, bool is_cubemap, bool mipmapped);
  // As above for a file whose header gave `file_size`, the size of the error
  // checkerboard uploaded when the body does not decode. A mipmapped cube map
  // gets the levels its image was made with, filled as `mip_chain` says.
  void add_image(const std::filesystem::path& path, VkImage image, VkExtent2D file_size, bool is_cubemap,
                 bool mipmapped, foundation::MipChain mip_chain = foundation::MipChain::Downsampled);

  // Runs every queued task in order and waits for the GPU. A source that does
  // not decode is reported and replaced by the error checkerboard; the others go on.
  // A lost device throws PresentationLost.
  void flush();

  size_t pending() const { return tasks_.size(); }

  // Destroys the command pool, the fence and any staging buffer. The device must be idle.
  void cleanup();

  void create_staging_buffer(StagingBuffer& buffer, VkDeviceSize size);
  void upload_image(const ImageData& data, VkImage image, bool mipmapped);
  // `data` holds relative radiance, as HDR panoramas do; the cube holds it
  // times kLuminanceUnit, in cd/m² as the lighting and the sky read it.
  void upload_cubemap(const HdrImageData& data, VkImage image, bool mipmapped,
                      foundation::MipChain mip_chain = foundation::MipChain::Downsampled);

 private:
  // Level 0 the faces, the levels below their GGX-prefiltered radiance by roughness.
  void upload_specular_chain(const PixelImage& faces, VkImage image);

  foundation::IGpu* gpu_;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  VkFence flushFence = VK_NULL_HANDLE;
  std::vector<StagingBuffer> staging_buffers_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace velmora::graphics
