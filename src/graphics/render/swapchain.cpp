/*
 * Picks a surface format, builds the swapchain in it and gives each image its views and its
 * semaphore, then tears all of this down again. The chosen format decides whether a UNORM view
 * format is requested as well, and the view format the builder reports decides whether an image
 * carries one view or two. create() stores each handle in the members as it goes, so that
 * destroy() can release a half-built swapchain when a later step fails and throws. It appends to
 * `images` and overwrites `swapchain`, so an earlier swapchain has to go through destroy() first.
 */
#include "graphics/render/swapchain.hpp"

#include <fmt/core.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/engine_config.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/swapchain_builder.hpp"
#include "graphics/gpu/presentation_lost.hpp"

namespace velmora::graphics {

using foundation::vk_check;

namespace {

// Throws PresentationLost for the results that is_presentation_lost recognises, so a caller can
// tell those from other failures, which carry the same text in a plain runtime_error.
[[noreturn]] void fail(std::string_view reason, VkResult result) {
  const std::string message = fmt::format("Failed to create swapchain: {}", reason);
  if (is_presentation_lost(result)) throw PresentationLost(message);
  throw std::runtime_error(message);
}

bool is_unorm_colour_format(VkFormat format) {
  switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_A8B8G8R8_UNORM_PACK32:
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32:
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
    case VK_FORMAT_R16G16B16A16_UNORM:
      return true;
    default:
      return false;
  }
}

// What the surface offers, or nothing when it cannot say.
std::vector<VkSurfaceFormatKHR> offered_formats(VkPhysicalDevice physical_device, VkSurfaceKHR surface) {
  uint32_t count = 0;
  // With a null array this call only reports how many formats there are.
  if (vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkSurfaceFormatKHR> formats(count);
  // A list that grew between the two calls gives VK_INCOMPLETE. That counts as no answer too, and
  // the caller then falls back to the preferred format.
  if (vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &count, formats.data()) != VK_SUCCESS) return {};
  // The second call writes back how many entries it filled. If that is fewer than first reported,
  // the zeroed tail must not pass for offered formats.
  formats.resize(count);
  return formats;
}

}  // namespace

VkSurfaceFormatKHR choose_presentation_format(const std::vector<VkSurfaceFormatKHR>& offered) {
  const VkSurfaceFormatKHR preferred{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  if (offered.empty()) return preferred;
  // Gives a pointer into `offered`, to the first entry in the surface's own order that has the
  // sRGB non-linear colour space and a format that passes, or null.
  const auto first_where = [&](auto&& accept) -> const VkSurfaceFormatKHR* {
    for (const VkSurfaceFormatKHR& format : offered) {
      if (format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR && accept(format.format)) return &format;
    }
    return nullptr;
  };
  // Each search covers the whole list before the next begins, so the kind of format outranks its
  // position. With R8G8B8A8_SRGB offered first and R8G8B8A8_UNORM second, both in the sRGB
  // non-linear space, the UNORM entry is returned.
  if (first_where([&](VkFormat f) { return f == preferred.format; })) return preferred;
  if (const auto* unorm = first_where(is_unorm_colour_format)) return *unorm;
  if (const auto* srgb = first_where(encodes_srgb_on_write)) return *srgb;
  return offered.front();
}

bool encodes_srgb_on_write(VkFormat format) {
  switch (format) {
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
    case VK_FORMAT_B8G8R8_SRGB:
    case VK_FORMAT_R8G8B8_SRGB:
      return true;
    default:
      return false;
  }
}

VkFormat unorm_twin(VkFormat format) {
  switch (format) {
    case VK_FORMAT_B8G8R8A8_SRGB:
      return VK_FORMAT_B8G8R8A8_UNORM;
    case VK_FORMAT_R8G8B8A8_SRGB:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
      return VK_FORMAT_A8B8G8R8_UNORM_PACK32;
    case VK_FORMAT_B8G8R8_SRGB:
      return VK_FORMAT_B8G8R8_UNORM;
    case VK_FORMAT_R8G8B8_SRGB:
      return VK_FORMAT_R8G8B8_UNORM;
    default:
      return VK_FORMAT_UNDEFINED;
  }
}

void Swapchain::create(uint32_t width, uint32_t height) {
  const VkSurfaceKHR surface = gpu_->getSurface();
  const VkDevice device = gpu_->getDevice();
  const VkPhysicalDevice physical_device = gpu_->getPhysicalDevice();

  const VkSurfaceFormatKHR format = choose_presentation_format(offered_formats(physical_device, surface));
  image_format = format.format;
  const bool vsync = foundation::EngineConfig::get().useVsync;
  bootstrap::SwapchainBuilder builder(physical_device, device, surface);
  // Only an _SRGB choice has a twin. B8G8R8A8_SRGB on a device with mutable formats also asks for
  // B8G8R8A8_UNORM views, while a B8G8R8A8_UNORM choice asks for nothing more.
  if (unorm_twin(format.format) != VK_FORMAT_UNDEFINED && bootstrap::offers_swapchain_mutable_format(physical_device)) {
    builder.set_view_format(unorm_twin(format.format));
  }
  builder.set_desired_format(format)
      .set_desired_present_mode(vsync ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR)
      .set_desired_extent(width, height)
      .add_image_usage_flags(VK_IMAGE_USAGE_TRANSFER_DST_BIT)  // the final image is blitted in
      .set_desired_min_image_count(2);
  auto built = builder.build();
  if (!built) fail(built.message(), built.vk_result());
  // Stored before the next step that can fail, because destroy() finds the swapchain through this
  // member.
  swapchain = built.value().swapchain;
  image_format = built.value().image_format;
  // An undefined view format means that the images were made without a second one, so the overlay
  // uses the image format.
  overlay_format = built.value().view_format != VK_FORMAT_UNDEFINED ? built.value().view_format : image_format;
  extent = built.value().extent;
  gpu_->setDebugName("Swapchain", VK_OBJECT_TYPE_SWAPCHAIN_KHR, reinterpret_cast<uint64_t>(swapchain));

  auto swapchain_images = built.value().get_images();
  if (!swapchain_images) {
    // fail() does not return, so what has been built must be released before it. The same order
    // holds at each failure below.
    destroy();
    fail(swapchain_images.message(), swapchain_images.vk_result());
  }
  for (VkImage image : swapchain_images.value()) {
    images.push_back(SwapchainImage{image, image_format, VK_NULL_HANDLE, extent});
  }

  // One view per image in `view_format`, each named `label` and its index.
  const auto make_views = [&](VkFormat view_format, const std::string& label) {
    auto views = built.value().get_image_views(view_format);
    if (!views) {
      destroy();
      fail(views.message(), views.vk_result());
    }
    for (size_t i = 0; i < views.value().size(); ++i) {
      gpu_->setDebugName(label + std::to_string(i), VK_OBJECT_TYPE_IMAGE_VIEW,
                         reinterpret_cast<uint64_t>(views.value()[i]));
    }
    return views.value();
  };
  const std::vector<VkImageView> views = make_views(image_format, "Swapchain Image View ");
  for (size_t i = 0; i < views.size() && i < images.size(); ++i) {
    images[i].image_view = views[i];
    // The overlay view starts as an alias of the image view, and is replaced below only where the
    // two formats differ.
    images[i].overlay_view = views[i];
  }
  if (overlay_format != image_format) {
    const std::vector<VkImageView> overlay_views = make_views(overlay_format, "Swapchain Overlay View ");
    for (size_t i = 0; i < overlay_views.size() && i < images.size(); ++i) images[i].overlay_view = overlay_views[i];
  }

  const VkSemaphoreCreateInfo semaphore_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  for (SwapchainImage& image : images) {
    // The handle goes straight into the image's entry, so if a later semaphore fails, destroy()
    // still finds the ones already made.
    const VkResult result = vkCreateSemaphore(device, &semaphore_info, nullptr, &image.render_semaphore);
    if (result != VK_SUCCESS) {
      destroy();
      vk_check(result, "vkCreateSemaphore(device, &semaphore_info, nullptr, &image.render_semaphore)");
    }
  }
}

// Serves create() as its failure path too, where images may still lack views or semaphores, hence
// the null tests. A second call finds a null swapchain and an empty list and destroys nothing. The
// formats and the extent keep their last values.
void Swapchain::destroy() {
  const VkDevice device = gpu_->getDevice();
  if (swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(device, swapchain, nullptr);
  swapchain = VK_NULL_HANDLE;
  for (const auto& image : images) {
    // Where both members hold the same view, it must be destroyed once, through `image_view`
    // below.
    if (image.overlay_view != VK_NULL_HANDLE && image.overlay_view != image.image_view) {
      vkDestroyImageView(device, image.overlay_view, nullptr);
    }
    if (image.image_view != VK_NULL_HANDLE) vkDestroyImageView(device, image.image_view, nullptr);
    if (image.render_semaphore != VK_NULL_HANDLE) vkDestroySemaphore(device, image.render_semaphore, nullptr);
  }
  images.clear();
}

}  // namespace velmora::graphics
