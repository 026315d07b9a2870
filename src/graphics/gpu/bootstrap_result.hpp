/*
 * Provides the return type for graphics set-up steps that can fail: a result holds either a value
 * or an error code with a Vulkan result. Callers test it first, then read either value() or the
 * error accessors. Reading a missing value throws, while the error accessors do not check which
 * state the result is in.
 */
#pragma once

#include <volk.h>

#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace velmora::graphics::bootstrap {

// Failure reasons of instance, device and swapchain set-up, named as callers print them.
enum class BootstrapError {
  vulkan_unavailable,
  vulkan_version_unavailable,
  failed_create_instance,
  failed_create_debug_messenger,
  requested_layers_not_present,
  requested_extensions_not_present,
  windowing_extensions_not_present,
  surface_not_provided,
  failed_enumerate_physical_devices,
  no_physical_devices_found,
  no_suitable_device,
  failed_create_device,
  graphics_unavailable,
  surface_handle_not_provided,
  failed_query_surface_support_details,
  required_usage_not_supported,
  failed_create_swapchain,
  failed_get_swapchain_images,
  failed_create_swapchain_image_views,
};

// The switch has no default, so compilers that warn about unhandled enumerators will point out one
// added without a name here.
constexpr std::string_view to_string(BootstrapError error) {
  switch (error) {
    case BootstrapError::vulkan_unavailable: return "vulkan_unavailable";
    case BootstrapError::vulkan_version_unavailable: return "vulkan_version_unavailable";
    case BootstrapError::failed_create_instance: return "failed_create_instance";
    case BootstrapError::failed_create_debug_messenger: return "failed_create_debug_messenger";
    case BootstrapError::requested_layers_not_present: return "requested_layers_not_present";
    case BootstrapError::requested_extensions_not_present: return "requested_extensions_not_present";
    case BootstrapError::windowing_extensions_not_present: return "windowing_extensions_not_present";
    case BootstrapError::surface_not_provided: return "surface_not_provided";
    case BootstrapError::failed_enumerate_physical_devices: return "failed_enumerate_physical_devices";
    case BootstrapError::no_physical_devices_found: return "no_physical_devices_found";
    case BootstrapError::no_suitable_device: return "no_suitable_device";
    case BootstrapError::failed_create_device: return "failed_create_device";
    case BootstrapError::graphics_unavailable: return "graphics_unavailable";
    case BootstrapError::surface_handle_not_provided: return "surface_handle_not_provided";
    case BootstrapError::failed_query_surface_support_details: return "failed_query_surface_support_details";
    case BootstrapError::required_usage_not_supported: return "required_usage_not_supported";
    case BootstrapError::failed_create_swapchain: return "failed_create_swapchain";
    case BootstrapError::failed_get_swapchain_images: return "failed_get_swapchain_images";
    case BootstrapError::failed_create_swapchain_image_views: return "failed_create_swapchain_image_views";
  }
  // Reached only by a value that matches no enumerator, for example one produced by a cast.
  return "unknown_error";
}

// A value or the reason there is none, with the Vulkan result that caused it.
template <typename T>
class BootstrapResult {
 public:
  // Being implicit, this lets a function returning BootstrapResult<T> simply return its T. The
  // argument is taken by value and moved on, so move-only types work too.
  BootstrapResult(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  // Also implicit, so a bare error code can be returned. vk_result stays VK_SUCCESS when no Vulkan
  // result is supplied, so on a failed result that value does not mean success.
  BootstrapResult(BootstrapError error, VkResult vk_result = VK_SUCCESS)  // NOLINT
      : error_(error), vk_result_(vk_result) {}

  bool has_value() const { return value_.has_value(); }
  // Explicit, so a result works in a condition but does not silently turn into a number.
  explicit operator bool() const { return has_value(); }

  T& value() {
    // std::logic_error marks a caller that skipped the check, as distinct from the set-up failure
    // itself.
    if (!value_) throw std::logic_error("BootstrapResult holds no value");
    return *value_;
  }
  const T& value() const {
    if (!value_) throw std::logic_error("BootstrapResult holds no value");
    return *value_;
  }

  // Meaningful only when has_value() is false; a successful result returns the placeholder
  // failed_create_instance, and message() returns its name.
  BootstrapError error() const { return error_; }
  VkResult vk_result() const { return vk_result_; }
  // The view points at a string literal, so it remains valid after the result is gone.
  std::string_view message() const { return to_string(error_); }

 private:
  // The optional alone decides between success and failure, and it lets T lack a default
  // constructor.
  std::optional<T> value_;
  BootstrapError error_ = BootstrapError::failed_create_instance;
  VkResult vk_result_ = VK_SUCCESS;
};

}  // namespace velmora::graphics::bootstrap
