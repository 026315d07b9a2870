#pragma once

#include <volk.h>

#include <cstdint>
#include <vector>

#include "graphics/gpu/bootstrap_result.hpp"

namespace velmora::graphics::bootstrap {

// A built swapchain. Its images belong to it; the views that get_image_views
// creates belong to the caller.
struct BuiltSwapchain {
  VkDevice device = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat image_format = VK_FORMAT_UNDEFINED;
  VkColorSpaceKHR color_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
  VkExtent2D extent{};
  uint32_t image_count = 0;
  // The other format the images may be viewed in, or VK_FORMAT_UNDEFINED.
  VkFormat view_format = VK_FORMAT_UNDEFINED;

  BootstrapResult<std::vector<VkImage>> get_images() const;
  // One 2D colour view per image, in image order, in `format` (the image
  // format when undefined, else it must be the image or the view format).
  BootstrapResult<std::vector<VkImageView>> get_image_views(VkFormat format = VK_FORMAT_UNDEFINED) const;
};

// Whether the device offers VK_KHR_swapchain_mutable_format, which lets a
// swapchain's images be viewed in a second format. The device enables it
// wherever it is offered.
bool offers_swapchain_mutable_format(VkPhysicalDevice physical_device);

// Builds a swapchain for a surface: the desired format if the surface offers
// it, else its first; the desired present mode, else FIFO (always offered);
// the surface's current extent, or the desired one clamped to the surface's
// limits where the surface leaves it to the swapchain; the image count clamped
// to the surface's limits. Images are colour attachments plus the added usage;
// a usage the surface does not support fails the build.
class SwapchainBuilder {
 public:
  SwapchainBuilder(VkPhysicalDevice physical_device, VkDevice device, VkSurfaceKHR surface);

  SwapchainBuilder& set_desired_format(VkSurfaceFormatKHR format);
  SwapchainBuilder& set_desired_present_mode(VkPresentModeKHR mode);
  SwapchainBuilder& set_desired_extent(uint32_t width, uint32_t height);
  SwapchainBuilder& add_image_usage_flags(VkImageUsageFlags flags);
  SwapchainBuilder& set_desired_min_image_count(uint32_t count);
  // Lets views of the images also take `format` (the swapchain is made with
  // the mutable-format flag and both formats listed), unless it is the
  // chosen format itself. Needs VK_KHR_swapchain_mutable_format on the device.
  SwapchainBuilder& set_view_format(VkFormat format);

  BootstrapResult<BuiltSwapchain> build() const;

 private:
  VkPhysicalDevice physical_device_;
  VkDevice device_;
  VkSurfaceKHR surface_;
  VkSurfaceFormatKHR desired_format_{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  VkPresentModeKHR desired_present_mode_ = VK_PRESENT_MODE_MAILBOX_KHR;
  VkExtent2D desired_extent_{256, 256};
  VkImageUsageFlags usage_ = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  uint32_t desired_min_image_count_ = 3;
  VkFormat view_format_ = VK_FORMAT_UNDEFINED;
};

// Pure choices of the builder, on what the surface reports.
VkSurfaceFormatKHR choose_surface_format(const std::vector<VkSurfaceFormatKHR>& available, VkSurfaceFormatKHR desired);
VkPresentModeKHR choose_present_mode(const std::vector<VkPresentModeKHR>& available, VkPresentModeKHR desired);
VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D desired);
// The requested usages the surface does not support; 0 when it supports them all.
VkImageUsageFlags unsupported_usages(const VkSurfaceCapabilitiesKHR& capabilities, VkImageUsageFlags requested);
uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& capabilities, uint32_t desired);

}  // namespace velmora::graphics::bootstrap
