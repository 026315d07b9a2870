#pragma once

#include <volk.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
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

// Staging memory the queued uploads may take before the queue submits them;
// a scene's textures then never need host-visible memory for all of them at once.
inline constexpr VkDeviceSize kDefaultStagingBudget = VkDeviceSize{256} << 20;

// Image uploads queued when images are made and run together at the next
// flush: one command buffer, one submission, one wait. Queued uploads take at
// most `staging_budget` bytes of staging (an image larger than that alone):
// an upload that would pass it flushes those queued before it first.
class TaskQueue : foundation::NonCopyable<TaskQueue> {
 public:
  explicit TaskQueue(foundation::IGpu* gpu, VkDeviceSize staging_budget = kDefaultStagingBudget);
  ~TaskQueue();

  // Queues decoding or taking the bytes as raw RGBA8 pixels of `extent`.
  void add_image(std::vector<unsigned char>& bytes, VkImage image, VkExtent3D extent, bool mipmapped);
  // Copies pixels decoded already into staging at once, so that they need not
  // be kept, and queues their upload. Throws "Failed to create staging buffer
  // for image upload." when the staging memory cannot be had; nothing is queued then.
  void add_image(ImageData pixels, VkImage image, bool mipmapped);
  // Queues decoding the file (as an equirectangular HDR map for a cube map,
  // whose relative radiance the upload turns into the engine's luminance unit).
  void add_image(const std::filesystem::path& path, VkImage image, bool is_cubemap, bool mipmapped);
  // As above for a file whose header gave `file_size`, the size of the error
  // checkerboard uploaded when the body does not decode. A mipmapped cube map
  // gets the levels its image was made with, filled as `mip_chain` says.
  void add_image(const std::filesystem::path& path, VkImage image, VkExtent2D file_size, bool is_cubemap,
                 bool mipmapped, foundation::MipChain mip_chain = foundation::MipChain::Downsampled);
  // Copies `size` bytes of `data` into staging at once, in parts of at most the
  // budget, and queues their copy into `destination` from `offset` on. Throws
  // "Failed to create staging buffer for buffer upload." when staging cannot be
  // had; the parts queued before stay queued.
  void add_buffer(const void* data, VkDeviceSize size, VkBuffer destination, VkDeviceSize offset);

  // Runs every queued task in order and waits for the GPU. A source that does
  // not decode, or whose upload cannot be had, is reported once, naming it, and
  // the image shows the error checkerboard; the others go on. A lost device
  // throws PresentationLost.
  void flush();

  size_t pending() const { return tasks_.size(); }
  // Staging bytes the queued uploads take.
  VkDeviceSize queued_staging() const { return queued_bytes_; }
  VkDeviceSize staging_budget() const { return staging_budget_; }

  // Destroys the command pool, the fence and any staging buffer. The device must be idle.
  void cleanup();

  void create_staging_buffer(StagingBuffer& buffer, VkDeviceSize size,
                             const char* refusal = "Failed to create staging buffer for image upload.");
  void upload_image(const ImageData& data, VkImage image, bool mipmapped);
  // `data` holds relative radiance, as HDR panoramas do; the cube holds it
  // times kLuminanceUnit, in cd/m² as the lighting and the sky read it.
  void upload_cubemap(const HdrImageData& data, VkImage image, bool mipmapped,
                      foundation::MipChain mip_chain = foundation::MipChain::Downsampled);

 private:
  struct Task {
    std::function<void()> record;
    VkDeviceSize staging_bytes = 0;
  };
  // An image whose upload failed, as the error fill needs it: untouched (UNDEFINED) still.
  struct ErrorFill {
    VkImage image = VK_NULL_HANDLE;
    VkExtent2D extent{};
    uint32_t layers = 1;
    uint32_t levels = 1;
    bool floats = false;  // RGBA32F texels in the luminance unit, RGBA8 otherwise
  };

  // Level 0 the faces, the levels below their GGX-prefiltered radiance by roughness.
  void upload_specular_chain(const PixelImage& faces, VkImage image);
  // Flushes what is queued when `bytes` more would pass the budget, then queues the task.
  void enqueue(VkDeviceSize staging_bytes, std::function<void()> record);
  void make_room(VkDeviceSize staging_bytes);
  // Level 0 from staging filled already, then the mip chain or the read layout.
  void record_upload(VkBuffer staging, VkImage image, uint32_t width, uint32_t height, bool mipmapped);
  // Runs `upload`; when it fails short of a lost device, says so naming `source`
  // and fills the image with the error checkerboard instead.
  void upload_or_show_error(const std::string& source, const ErrorFill& fill, const std::function<void()>& upload);
  // Every level and layer of the image the error checkerboard, from staging of
  // two of its rows, left SHADER_READ_ONLY_OPTIMAL; cleared to black when not
  // even that staging can be had.
  void record_error_fill(const ErrorFill& fill);
  // Destroys the staging buffers, which no submitted work reads any more.
  void release_staging();

  foundation::IGpu* gpu_;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  VkFence flushFence = VK_NULL_HANDLE;
  std::vector<StagingBuffer> staging_buffers_;
  std::deque<Task> tasks_;
  VkDeviceSize staging_budget_;
  VkDeviceSize queued_bytes_ = 0;
};

}  // namespace velmora::graphics
