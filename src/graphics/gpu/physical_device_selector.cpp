/*
 * Finds the Vulkan devices that can draw and present to one surface while meeting a required API
 * version, extensions and features. The setters gather the requirements and return the selector,
 * so calls can be chained. select_devices, which needs the surface set first, describes each
 * enumerated device in a PhysicalDevice, lets is_suitable judge it and copies the requirements
 * into those that pass. A caller can then extend a result with the enable methods, which change it
 * only when the device offers what is asked.
 */
#include "graphics/gpu/physical_device_selector.hpp"

#include <algorithm>

namespace velmora::graphics::bootstrap {
namespace {

// A failure of either call gives an empty list, so the device looks as if it had no extensions and
// is turned down as soon as one is required.
std::vector<std::string> device_extensions(VkPhysicalDevice device) {
  uint32_t count = 0;
  if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkExtensionProperties> properties(count);
  if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, properties.data()) != VK_SUCCESS) return {};
  std::vector<std::string> names;
  for (const auto& property : properties) names.emplace_back(property.extensionName);
  return names;
}

template <typename T>
void add_typed(FeatureChain& chain, VkStructureType type, const T& record) {
  // The caller's record is const and its sType may be unset, so a copy is stamped with the
  // matching type.
  T copy = record;
  copy.sType = type;
  chain.add(copy);
}

}  // namespace

FeatureChain query_supported_features(VkPhysicalDevice device, const FeatureChain& like) {
  // The copy keeps the record types of `like` with no feature set, for the driver to fill in. The
  // cast holds only when the first record is a VkPhysicalDeviceFeatures2, so whoever builds `like`
  // must add that one first.
  FeatureChain supported = like.zeroed_copy();
  vkGetPhysicalDeviceFeatures2(device, static_cast<VkPhysicalDeviceFeatures2*>(supported.link()));
  return supported;
}

bool PhysicalDevice::has_extension(const std::string& extension) const {
  return std::find(available_extensions.begin(), available_extensions.end(), extension) !=
         available_extensions.end();
}

bool PhysicalDevice::enable_extension_if_present(const std::string& extension) {
  if (!has_extension(extension)) return false;
  // An extension that is already listed still counts as enabled; it is just not listed twice.
  if (std::find(extensions_to_enable.begin(), extensions_to_enable.end(), extension) ==
      extensions_to_enable.end()) {
    extensions_to_enable.push_back(extension);
  }
  return true;
}

bool PhysicalDevice::enable_features_if_present(const FeatureChain& wanted) {
  FeatureChain query;
  query.add(VkPhysicalDeviceFeatures2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2});
  query.merge(wanted.zeroed_copy());
  // All or nothing: one unsupported feature leaves features_to_enable as it was.
  if (!wanted.is_subset_of(query_supported_features(physical_device, query))) return false;
  features_to_enable.merge(wanted);
  return true;
}

PhysicalDeviceSelector::PhysicalDeviceSelector(const Instance& instance) : instance_(instance) {
  // Added first so that it heads the chain that query_supported_features casts, even if only
  // extension records follow.
  required_features_.add(VkPhysicalDeviceFeatures2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2});
}

PhysicalDeviceSelector& PhysicalDeviceSelector::set_minimum_version(uint32_t major, uint32_t minor) {
  // With patch 0 as the minimum, a device at any patch of that version passes: 1.3.0 encodes lower
  // than 1.3.200.
  minimum_version_ = VK_MAKE_API_VERSION(0, major, minor, 0);
  return *this;
}

PhysicalDeviceSelector& PhysicalDeviceSelector::set_required_features(const VkPhysicalDeviceFeatures& features) {
  VkPhysicalDeviceFeatures2 record{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  record.features = features;
  required_features_.add(record);
  return *this;
}

PhysicalDeviceSelector& PhysicalDeviceSelector::set_required_features_11(
    const VkPhysicalDeviceVulkan11Features& features) {
  add_typed(required_features_, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES, features);
  return *this;
}

PhysicalDeviceSelector& PhysicalDeviceSelector::set_required_features_12(
    const VkPhysicalDeviceVulkan12Features& features) {
  add_typed(required_features_, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, features);
  return *this;
}

PhysicalDeviceSelector& PhysicalDeviceSelector::set_required_features_13(
    const VkPhysicalDeviceVulkan13Features& features) {
  add_typed(required_features_, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, features);
  return *this;
}

PhysicalDeviceSelector& PhysicalDeviceSelector::add_required_extensions(
    const std::vector<const char*>& extensions) {
  // Stored as strings, so the caller's pointers need not outlive the call. Repeated calls add to
  // the list.
  for (const char* extension : extensions) required_extensions_.emplace_back(extension);
  return *this;
}

PhysicalDeviceSelector& PhysicalDeviceSelector::set_surface(VkSurfaceKHR surface) {
  surface_ = surface;
  return *this;
}

bool PhysicalDeviceSelector::is_suitable(PhysicalDevice& candidate) const {
  if (candidate.properties.apiVersion < minimum_version_) return false;
  for (const auto& extension : required_extensions_) {
    if (!candidate.has_extension(extension)) return false;
  }
  // Extension records are only queried once their extensions are known to exist.
  if (!required_features_.is_subset_of(query_supported_features(candidate.physical_device, required_features_))) {
    return false;
  }
  // A single family must do both graphics and present; a device that splits them between two
  // families is turned down. A failed query counts as no present support for that family.
  for (uint32_t family = 0; family < candidate.queue_families.size(); ++family) {
    if ((candidate.queue_families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) continue;
    VkBool32 present = VK_FALSE;
    if (vkGetPhysicalDeviceSurfaceSupportKHR(candidate.physical_device, family, surface_, &present) ==
            VK_SUCCESS &&
        present) {
      return true;
    }
  }
  return false;
}

BootstrapResult<std::vector<PhysicalDevice>> PhysicalDeviceSelector::select_devices() const {
  if (surface_ == VK_NULL_HANDLE) return BootstrapError::surface_not_provided;

  uint32_t count = 0;
  VkResult result = vkEnumeratePhysicalDevices(instance_.instance, &count, nullptr);
  if (result != VK_SUCCESS) return {BootstrapError::failed_enumerate_physical_devices, result};
  std::vector<VkPhysicalDevice> handles(count);
  // A device that appears between the two calls gives VK_INCOMPLETE, which is returned as an error
  // too.
  result = vkEnumeratePhysicalDevices(instance_.instance, &count, handles.data());
  if (result != VK_SUCCESS) return {BootstrapError::failed_enumerate_physical_devices, result};
  if (handles.empty()) return BootstrapError::no_physical_devices_found;

  std::vector<PhysicalDevice> suitable;
  for (VkPhysicalDevice handle : handles) {
    // is_suitable reads the properties, queue families and extensions from the candidate, so they
    // are all filled in before it is called.
    PhysicalDevice candidate;
    candidate.physical_device = handle;
    candidate.surface = surface_;
    vkGetPhysicalDeviceProperties(handle, &candidate.properties);
    candidate.name = candidate.properties.deviceName;
    uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(handle, &family_count, nullptr);
    candidate.queue_families.resize(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(handle, &family_count, candidate.queue_families.data());
    candidate.available_extensions = device_extensions(handle);
    if (!is_suitable(candidate)) continue;

    // Presenting to the surface needs the swapchain extension.
    candidate.extensions_to_enable = required_extensions_;
    // Adds nothing when the required extensions already name it.
    candidate.enable_extension_if_present(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    candidate.features_to_enable = required_features_;
    suitable.push_back(std::move(candidate));
  }
  if (suitable.empty()) return BootstrapError::no_suitable_device;
  return suitable;
}

}  // namespace velmora::graphics::bootstrap
