/*
 * Settles a format, present mode, extent and image count from what a surface reports, and creates
 * a swapchain with them. The setters store wishes and return the builder for chaining; build does
 * the querying, choosing and creating in one pass and copies the settled values into a
 * BuiltSwapchain. The choosing functions make no Vulkan call and work on the query results that
 * build hands them. BuiltSwapchain then lists the images and makes their views from the device and
 * swapchain handles that build stored in it.
 */
#include "graphics/gpu/swapchain_builder.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace velmora::graphics::bootstrap {
namespace {

// Runs Vulkan's two-call listing: the first call, with a null array, yields the count and the
// second fills the array. If the list grew between the calls, the second gives VK_INCOMPLETE,
// which counts as success here with the entries that fitted.
template <typename T, typename Query>
VkResult enumerate(std::vector<T>& out, Query query) {
  uint32_t count = 0;
  VkResult result = query(&count, nullptr);
  if (result != VK_SUCCESS) return result;
  out.resize(count);
  result = query(&count, out.data());
  // The second call rewrites count with the number it wrote. If 5 were announced and 4 written,
  // this drops the zeroed fifth entry.
  out.resize(count);
  return result == VK_INCOMPLETE ? VK_SUCCESS : result;
}

}  // namespace

// Format and colour space must both match, because a surface offers them as pairs. An empty list
// gives back the desired pair, but build turns an empty list away before calling this.
VkSurfaceFormatKHR choose_surface_format(const std::vector<VkSurfaceFormatKHR>& available, VkSurfaceFormatKHR desired) {
  for (const auto& format : available) {
    if (format.format == desired.format && format.colorSpace == desired.colorSpace) return format;
  }
  return available.empty() ? desired : available.front();
}

VkPresentModeKHR choose_present_mode(const std::vector<VkPresentModeKHR>& available, VkPresentModeKHR desired) {
  if (std::find(available.begin(), available.end(), desired) != available.end()) return desired;
  return VK_PRESENT_MODE_FIFO_KHR;  // the one mode every surface supports
}

// With limits of 1 to 4096 and the size left open, a desired 5000 by 300 becomes 4096 by 300. A
// surface that reports 800 by 600 gets exactly that, whatever was desired.
VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D desired) {
  // A current extent of all bits set means the swapchain decides the size.
  if (capabilities.currentExtent.width != std::numeric_limits<uint32_t>::max()) return capabilities.currentExtent;
  return {std::clamp(desired.width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
          std::clamp(desired.height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}

// Clears the supported bits from the request: 0b1011 against a supported 0b0011 leaves 0b1000.
VkImageUsageFlags unsupported_usages(const VkSurfaceCapabilitiesKHR& capabilities, VkImageUsageFlags requested) {
  return requested & ~capabilities.supportedUsageFlags;
}

// The maximum is applied after the minimum. A desired 3 becomes 4 with a minimum of 4 and no
// maximum, and 2 when both limits are 2.
uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& capabilities, uint32_t desired) {
  uint32_t count = std::max(desired, capabilities.minImageCount);
  if (capabilities.maxImageCount > 0) count = std::min(count, capabilities.maxImageCount);  // 0: no maximum
  return count;
}

SwapchainBuilder::SwapchainBuilder(VkPhysicalDevice physical_device, VkDevice device, VkSurfaceKHR surface)
    : physical_device_(physical_device), device_(device), surface_(surface) {}

SwapchainBuilder& SwapchainBuilder::set_desired_format(VkSurfaceFormatKHR format) {
  desired_format_ = format;
  return *this;
}

SwapchainBuilder& SwapchainBuilder::set_desired_present_mode(VkPresentModeKHR mode) {
  desired_present_mode_ = mode;
  return *this;
}

SwapchainBuilder& SwapchainBuilder::set_desired_extent(uint32_t width, uint32_t height) {
  desired_extent_ = {width, height};
  return *this;
}

// Adds to the mask where the other setters overwrite, so the colour attachment usage it starts
// with stays set.
SwapchainBuilder& SwapchainBuilder::add_image_usage_flags(VkImageUsageFlags flags) {
  usage_ |= flags;
  return *this;
}

SwapchainBuilder& SwapchainBuilder::set_desired_min_image_count(uint32_t count) {
  desired_min_image_count_ = count;
  return *this;
}

SwapchainBuilder& SwapchainBuilder::set_view_format(VkFormat format) {
  view_format_ = format;
  return *this;
}

// A failed query counts as not offered, so the caller gets a plain no instead of an error.
bool offers_swapchain_mutable_format(VkPhysicalDevice physical_device) {
  std::vector<VkExtensionProperties> extensions;
  const VkResult result = enumerate(extensions, [&](uint32_t* count, VkExtensionProperties* data) {
    return vkEnumerateDeviceExtensionProperties(physical_device, nullptr, count, data);
  });
  if (result != VK_SUCCESS) return false;
  return std::any_of(extensions.begin(), extensions.end(), [](const VkExtensionProperties& extension) {
    // The string_view compares the characters; comparing the array with the literal directly would
    // compare addresses.
    return std::string_view(extension.extensionName) == VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME;
  });
}

// The checks and queries come before the creation, so an early return has no swapchain to release.
BootstrapResult<BuiltSwapchain> SwapchainBuilder::build() const {
  if (surface_ == VK_NULL_HANDLE) return BootstrapError::surface_handle_not_provided;

  VkSurfaceCapabilitiesKHR capabilities{};
  VkResult result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device_, surface_, &capabilities);
  if (result != VK_SUCCESS) return {BootstrapError::failed_query_surface_support_details, result};
  if (unsupported_usages(capabilities, usage_) != 0) return BootstrapError::required_usage_not_supported;
  std::vector<VkSurfaceFormatKHR> formats;
  result = enumerate(formats, [&](uint32_t* count, VkSurfaceFormatKHR* data) {
    return vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device_, surface_, count, data);
  });
  // An empty list is refused here because choose_surface_format would otherwise return a format
  // the surface did not offer. An empty list of present modes needs no such check, since FIFO is
  // the fallback.
  if (result != VK_SUCCESS || formats.empty()) return {BootstrapError::failed_query_surface_support_details, result};
  std::vector<VkPresentModeKHR> modes;
  result = enumerate(modes, [&](uint32_t* count, VkPresentModeKHR* data) {
    return vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device_, surface_, count, data);
  });
  if (result != VK_SUCCESS) return {BootstrapError::failed_query_surface_support_details, result};

  BuiltSwapchain built;
  built.device = device_;
  const VkSurfaceFormatKHR format = choose_surface_format(formats, desired_format_);
  built.image_format = format.format;
  built.color_space = format.colorSpace;
  built.present_mode = choose_present_mode(modes, desired_present_mode_);
  built.extent = choose_extent(capabilities, desired_extent_);
  // This is the minimum asked for. Vulkan may create more images, so the size of the list from
  // get_images is the real count.
  built.image_count = choose_image_count(capabilities, desired_min_image_count_);

  VkSwapchainCreateInfoKHR create_info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  create_info.surface = surface_;
  create_info.minImageCount = built.image_count;
  create_info.imageFormat = built.image_format;
  create_info.imageColorSpace = built.color_space;
  create_info.imageExtent = built.extent;
  create_info.imageArrayLayers = 1;
  create_info.imageUsage = usage_;
  create_info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;  // one queue draws and presents
  create_info.preTransform = capabilities.currentTransform;
  create_info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  create_info.presentMode = built.present_mode;
  create_info.clipped = VK_TRUE;
  create_info.oldSwapchain = VK_NULL_HANDLE;
  // Declared outside the branch because create_info points at the list, and the list at this
  // array, until vkCreateSwapchainKHR has returned.
  const VkFormat formats_viewed[] = {built.image_format, view_format_};
  VkImageFormatListCreateInfo format_list{VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO};
  // When the view format is the chosen format there is nothing to add: the swapchain is made
  // without the flag and built.view_format stays undefined.
  if (view_format_ != VK_FORMAT_UNDEFINED && view_format_ != built.image_format) {
    format_list.viewFormatCount = 2;
    format_list.pViewFormats = formats_viewed;
    create_info.pNext = &format_list;
    create_info.flags |= VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR;
    built.view_format = view_format_;
  }
  result = vkCreateSwapchainKHR(device_, &create_info, nullptr, &built.swapchain);
  if (result != VK_SUCCESS) return {BootstrapError::failed_create_swapchain, result};
  return built;
}

BootstrapResult<std::vector<VkImage>> BuiltSwapchain::get_images() const {
  std::vector<VkImage> images;
  const VkResult result = enumerate(images, [&](uint32_t* count, VkImage* data) {
    return vkGetSwapchainImagesKHR(device, swapchain, count, data);
  });
  if (result != VK_SUCCESS) return {BootstrapError::failed_get_swapchain_images, result};
  return images;
}

// Gives back either a view for each image or an error with the views made so far destroyed, so a
// caller has nothing to release after a failure.
BootstrapResult<std::vector<VkImageView>> BuiltSwapchain::get_image_views(VkFormat format) const {
  auto images = get_images();
  if (!images) return {images.error(), images.vk_result()};
  std::vector<VkImageView> views;
  for (VkImage image : images.value()) {
    VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view_info.image = image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = format == VK_FORMAT_UNDEFINED ? image_format : format;
    // One mip level and one layer, matching the imageArrayLayers of 1 set in build.
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    const VkResult result = vkCreateImageView(device, &view_info, nullptr, &view);
    if (result != VK_SUCCESS) {
      // Nothing half-made is handed back.
      for (VkImageView made : views) vkDestroyImageView(device, made, nullptr);
      return {BootstrapError::failed_create_swapchain_image_views, result};
    }
    views.push_back(view);
  }
  return views;
}

}  // namespace velmora::graphics::bootstrap
