#pragma once

#include <volk.h>

#include <string>
#include <vector>

#include "graphics/gpu/bootstrap_result.hpp"
#include "graphics/gpu/feature_chain.hpp"
#include "graphics/gpu/instance_builder.hpp"

namespace velmora::graphics::bootstrap {

// A suitable device with the features and extensions that device creation will enable.
struct PhysicalDevice {
  std::string name;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  std::vector<VkQueueFamilyProperties> queue_families;
  std::vector<std::string> available_extensions;
  std::vector<std::string> extensions_to_enable;
  FeatureChain features_to_enable;  // VkPhysicalDeviceFeatures2 first, then the chained records

  bool has_extension(const std::string& extension) const;
  // Adds the extension when the device offers it; returns whether it did.
  bool enable_extension_if_present(const std::string& extension);
  // Adds every field the record sets when the device supports all of them.
  template <typename T>
  bool enable_extension_features_if_present(const T& record) {
    FeatureChain wanted;
    wanted.add(record);
    return enable_features_if_present(wanted);
  }
  bool enable_features_if_present(const FeatureChain& wanted);
};

class PhysicalDeviceSelector {
 public:
  explicit PhysicalDeviceSelector(const Instance& instance);

  PhysicalDeviceSelector& set_minimum_version(uint32_t major, uint32_t minor);
  PhysicalDeviceSelector& set_required_features(const VkPhysicalDeviceFeatures& features);
  PhysicalDeviceSelector& set_required_features_11(const VkPhysicalDeviceVulkan11Features& features);
  PhysicalDeviceSelector& set_required_features_12(const VkPhysicalDeviceVulkan12Features& features);
  PhysicalDeviceSelector& set_required_features_13(const VkPhysicalDeviceVulkan13Features& features);
  template <typename T>
  PhysicalDeviceSelector& add_required_extension_features(const T& record) {
    required_features_.add(record);
    return *this;
  }
  PhysicalDeviceSelector& add_required_extensions(const std::vector<const char*>& extensions);
  PhysicalDeviceSelector& set_surface(VkSurfaceKHR surface);

  // Every fully suitable device, in enumeration order.
  BootstrapResult<std::vector<PhysicalDevice>> select_devices() const;

 private:
  bool is_suitable(PhysicalDevice& candidate) const;

  Instance instance_;
  uint32_t minimum_version_ = VK_API_VERSION_1_0;
  FeatureChain required_features_;
  std::vector<std::string> required_extensions_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
};

// The features a device supports, queried for the record types of `like`.
FeatureChain query_supported_features(VkPhysicalDevice device, const FeatureChain& like);

}  // namespace velmora::graphics::bootstrap
