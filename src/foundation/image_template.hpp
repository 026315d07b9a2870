#pragma once

#include <volk.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "foundation/image_pixels.hpp"
#include "foundation/resource_template.hpp"

namespace velmora::foundation {

// What an image starts with: a clear colour (recorded only), a file to load, or
// encoded image bytes (raw RGBA8 pixels when they are no known format).
using ImageInitialValue = std::variant<VkClearColorValue, std::filesystem::path, std::vector<unsigned char>>;
// A scale of the configured window size, or an absolute extent.
using ImageSize = std::variant<float, VkExtent3D>;

class ImageTemplate : public ResourceTemplate {
 public:
  explicit ImageTemplate(std::string template_name);
  ImageTemplate(ImageTemplate&& other) noexcept;

  // Sets the texture type, format and image type; the aspect follows the texture
  // type. Throws when a depth type meets a file or bytes set before.
  ImageTemplate& set_image_type(TextureType texture, VkFormat image_format, ImageType image);
  // The three throw for a depth template: its contents come from a pass.
  ImageTemplate& set_clear_color(VkClearColorValue color);
  ImageTemplate& set_initial_value(std::filesystem::path path);
  ImageTemplate& set_initial_data(const void* bytes, size_t count);
  // Accepts 0 < scale < 16 only.
  ImageTemplate& set_image_size(float scale);
  // Depth only on 3D templates, where it must be positive; width and height positive.
  ImageTemplate& set_image_size(uint32_t width, uint32_t height, uint32_t depth);

  ImageType image_type = ImageType::Image2D;
  TextureType texture_type = TextureType::Color;
  VkImageAspectFlags aspect_flags = VK_IMAGE_ASPECT_COLOR_BIT;
  ImageInitialValue initial_value = VkClearColorValue{{0.0f, 0.0f, 0.0f, 1.0f}};
  ImageSize image_size = 1.0f;
  VkFormat format = VK_FORMAT_R16G16B16A16_SFLOAT;
  bool mipmapped = false;
  MipChain mip_chain = MipChain::Downsampled;
  // What the initial value decodes to, when whoever made the template has
  // decoded it already: the upload takes these pixels and decodes nothing.
  std::optional<ImagePixels> decoded_pixels;
};

}  // namespace velmora::foundation
