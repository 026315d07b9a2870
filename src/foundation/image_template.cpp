/*
 * Fills in an image template through chained setters that check their arguments before storing
 * anything, so a throw leaves the template unchanged. The checks run against what is set at that
 * moment: a 3D type must be chosen before its extent, and a depth type already set shuts out clear
 * colours, files and bytes. Those three share one variant, so the last one set wins.
 */
#include "foundation/image_template.hpp"

#include <cmath>
#include <stdexcept>

namespace velmora::foundation {
namespace {

constexpr const char* kDepthTakesNoPixels = "Image data only supported for color images.";

}  // namespace

ImageTemplate::ImageTemplate(std::string template_name) : ResourceTemplate(std::move(template_name)) {}

// Lists the members by hand: a field added to the class must be added here too, or a moved
// template silently falls back to its default.
ImageTemplate::ImageTemplate(ImageTemplate&& other) noexcept
    : ResourceTemplate(std::move(other.name)),
      image_type(other.image_type),
      texture_type(other.texture_type),
      aspect_flags(other.aspect_flags),
      initial_value(std::move(other.initial_value)),
      image_size(other.image_size),
      format(other.format),
      mipmapped(other.mipmapped),
      mip_chain(other.mip_chain),
      decoded_pixels(std::move(other.decoded_pixels)) {}

// A clear colour, the default one included, does not block a depth type.
ImageTemplate& ImageTemplate::set_image_type(TextureType texture, VkFormat image_format, ImageType image) {
  // Loaded pixels are colour: the allocator would make a colour image with a depth view.
  if (texture == TextureType::Depth && !std::holds_alternative<VkClearColorValue>(initial_value)) {
    throw std::runtime_error(kDepthTakesNoPixels);
  }
  texture_type = texture;
  format = image_format;
  image_type = image;
  aspect_flags = texture == TextureType::Depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  return *this;
}

ImageTemplate& ImageTemplate::set_clear_color(VkClearColorValue color) {
  if (texture_type == TextureType::Depth) throw std::runtime_error("Clear color only supported for color images.");
  initial_value = color;
  decoded_pixels.reset();  // they were another value's
  return *this;
}

ImageTemplate& ImageTemplate::set_initial_value(std::filesystem::path path) {
  if (texture_type == TextureType::Depth) throw std::runtime_error("path only supported for color images.");
  initial_value = std::move(path);
  // Decoded pixels must therefore be assigned after this call, or they are lost.
  decoded_pixels.reset();
  return *this;
}

ImageTemplate& ImageTemplate::set_initial_data(const void* bytes, size_t count) {
  if (texture_type == TextureType::Depth) throw std::runtime_error(kDepthTakesNoPixels);
  const auto* first = static_cast<const unsigned char*>(bytes);
  std::vector<unsigned char> copy(first, first + count);  // built first: a failed copy leaves the template as it was
  // Even an empty copy replaces the clear colour, so ImageInstance starts such an image in
  // SHADER_READ_ONLY_OPTIMAL.
  initial_value = std::move(copy);
  decoded_pixels.reset();
  return *this;
}

ImageTemplate& ImageTemplate::set_image_size(float scale) {
  // Written so that NaN fails too.
  if (!(scale > 0.0f && scale < 16.0f)) throw std::runtime_error("Scale must be positive and less than 16.0.");
  image_size = scale;
  return *this;
}

ImageTemplate& ImageTemplate::set_image_size(uint32_t width, uint32_t height, uint32_t depth) {
  // On a 2D template 256, 256, 0 passes and 256, 256, 1 throws; on a 3D one it is the reverse.
  if (depth != 0 && image_type != ImageType::Image3D) {
    throw std::runtime_error("Depth can only be set for 3D images.");
  }
  if (width == 0 || height == 0) throw std::runtime_error("Width and height must be positive.");
  // A 3D image of depth 0 cannot be made.
  if (depth == 0 && image_type == ImageType::Image3D) throw std::runtime_error("Depth must be positive for 3D images.");
  image_size = VkExtent3D{width, height, depth};
  return *this;
}

}  // namespace velmora::foundation
