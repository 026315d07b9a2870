/*
 * Makes an image instance from its template and picks the layout its tracking starts in.
 */
#include "foundation/image_instance.hpp"

namespace velmora::foundation {

ImageInstance::ImageInstance(ImageTemplate&& image_template_in, AllocatedImage allocated, VkExtent3D image_extent)
    : ResourceInstance(image_template_in.name),
      image_template(std::move(image_template_in)),
      image(allocated),
      extent(image_extent) {
  // Tests the member, since the parameter has been moved from; clear-colour images stay UNDEFINED.
  if (!std::holds_alternative<VkClearColorValue>(image_template.initial_value)) {
    current_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  }
}

}  // namespace velmora::foundation
