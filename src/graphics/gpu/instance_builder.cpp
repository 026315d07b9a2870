/*
 * Creates a Vulkan instance, optionally with the validation layer and a debug messenger. The
 * setters only record wishes; build checks them against what the system offers, creates the
 * instance and then the messenger, and returns either a filled Instance or an error. Messages go
 * through default_debug_callback, which prints them and forwards them to a sink passed as the user
 * data pointer. The messenger belongs to its instance, so destroy_debug_messenger has to run
 * before the instance is destroyed.
 */
#include "graphics/gpu/instance_builder.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>

#include "graphics/gpu/debug_message_sink.hpp"

namespace velmora::graphics::bootstrap {
namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// The callback receives a single severity bit, so a switch is enough here, unlike the type mask
// handled by type_names.
const char* severity_name(VkDebugUtilsMessageSeverityFlagBitsEXT severity) {
  switch (severity) {
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT: return "VERBOSE";
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT: return "INFO";
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT: return "WARNING";
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT: return "ERROR";
    default: return "UNKNOWN";
  }
}

// Several type bits may be set at once: validation plus performance gives "Validation |
// Performance", and a mask with none of the three known bits gives "Unknown".
std::string type_names(VkDebugUtilsMessageTypeFlagsEXT types) {
  std::string names;
  auto append = [&](VkDebugUtilsMessageTypeFlagsEXT bit, const char* name) {
    if ((types & bit) == 0) return;
    if (!names.empty()) names += " | ";
    names += name;
  };
  append(VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, "General");
  append(VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, "Validation");
  append(VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT, "Performance");
  return names.empty() ? "Unknown" : names;
}

// Asks for the count, then for the entries. Any result but VK_SUCCESS counts as absent, including
// VK_INCOMPLETE when the list grew between the two calls.
bool has_layer(const char* name) {
  uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> layers(count);
  if (vkEnumerateInstanceLayerProperties(&count, layers.data()) != VK_SUCCESS) return false;
  return std::any_of(layers.begin(), layers.end(),
                     [name](const VkLayerProperties& layer) { return std::strcmp(layer.layerName, name) == 0; });
}

// The null layer name asks for extensions of the loader and drivers rather than of one layer. A
// failed query returns an empty list, so build then reports any wanted extension as not present.
std::vector<std::string> instance_extensions() {
  uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkExtensionProperties> properties(count);
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, properties.data()) != VK_SUCCESS) return {};
  std::vector<std::string> names;
  for (const auto& property : properties) names.emplace_back(property.extensionName);
  return names;
}

}  // namespace

VKAPI_ATTR VkBool32 VKAPI_CALL default_debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                      VkDebugUtilsMessageTypeFlagsEXT types,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                      void* user_data) {
  // Replaces a missing message by an empty string, so that both the print and the sink get a valid
  // pointer.
  const char* text = data && data->pMessage ? data->pMessage : "";
  fmt::print("[{}: {}] {}\n", severity_name(severity), type_names(types), text);
  if (user_data != nullptr) {
    // The cast requires that the pointer was a DebugMessageSink* when it became void*. A pointer
    // to another type, even a derived one, must be converted to DebugMessageSink* before it is
    // passed in.
    static_cast<DebugMessageSink*>(user_data)->receive(DebugMessage{severity, types, text});
  }
  // VK_TRUE would tell the layer to abort the Vulkan call that raised the message.
  return VK_FALSE;
}

void destroy_debug_messenger(VkInstance instance, VkDebugUtilsMessengerEXT messenger) {
  if (messenger == VK_NULL_HANDLE) return;
  // Extension functions are looked up through the instance, and the lookup gives null when the
  // extension was not enabled; nothing is destroyed then.
  auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
      vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
  if (destroy != nullptr) destroy(instance, messenger, nullptr);
}

InstanceBuilder& InstanceBuilder::set_app_name(std::string name) {
  app_name_ = std::move(name);
  return *this;
}

InstanceBuilder& InstanceBuilder::request_validation_layers(bool request) {
  request_validation_ = request;
  return *this;
}

InstanceBuilder& InstanceBuilder::enable_extension(std::string name) {
  // Keeps the list free of duplicates, so asking for the same extension twice has no further
  // effect.
  if (std::find(extensions_.begin(), extensions_.end(), name) == extensions_.end()) {
    extensions_.push_back(std::move(name));
  }
  return *this;
}

InstanceBuilder& InstanceBuilder::require_api_version(uint32_t major, uint32_t minor, uint32_t patch) {
  api_version_ = VK_MAKE_API_VERSION(0, major, minor, patch);
  return *this;
}

InstanceBuilder& InstanceBuilder::use_default_debug_messenger() {
  use_debug_messenger_ = true;
  return *this;
}

InstanceBuilder& InstanceBuilder::set_debug_callback_user_data_pointer(void* user_data) {
  user_data_ = user_data;
  return *this;
}

BootstrapResult<Instance> InstanceBuilder::build() const {
  // volk leaves these pointers null until volkInitialize succeeds. A loader that knows only Vulkan
  // 1.0 has no vkEnumerateInstanceVersion and ends here as well.
  if (vkEnumerateInstanceVersion == nullptr || vkCreateInstance == nullptr) {
    return BootstrapError::vulkan_unavailable;
  }
  uint32_t system_version = VK_API_VERSION_1_0;
  vkEnumerateInstanceVersion(&system_version);
  // Compares major, then minor, and ignores the patch: a request for 1.3.250 passes on a 1.3.200
  // system, while 1.4.0 is refused there.
  if (VK_API_VERSION_MAJOR(system_version) < VK_API_VERSION_MAJOR(api_version_) ||
      (VK_API_VERSION_MAJOR(system_version) == VK_API_VERSION_MAJOR(api_version_) &&
       VK_API_VERSION_MINOR(system_version) < VK_API_VERSION_MINOR(api_version_))) {
    return BootstrapError::vulkan_version_unavailable;
  }

  // Works on a copy because build is const; the debug extension is added to this call's list and
  // not to the builder.
  std::vector<std::string> wanted = extensions_;
  if (use_debug_messenger_ &&
      std::find(wanted.begin(), wanted.end(), VK_EXT_DEBUG_UTILS_EXTENSION_NAME) == wanted.end()) {
    wanted.emplace_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }
  const std::vector<std::string> available = instance_extensions();
  std::vector<const char*> extension_names;
  for (const auto& name : wanted) {
    if (std::find(available.begin(), available.end(), name) == available.end()) {
      // Tells missing window system support from other gaps by the name: VK_KHR_surface and
      // VK_KHR_win32_surface both contain "surface".
      const bool windowing = name.find("surface") != std::string::npos;
      return windowing ? BootstrapError::windowing_extensions_not_present
                       : BootstrapError::requested_extensions_not_present;
    }
    // Points into the strings of `wanted`, which must stay unchanged until vkCreateInstance has
    // returned.
    extension_names.push_back(name.c_str());
  }

  std::vector<const char*> layers;
  // A missing layer is no error: the instance is created without it, and validation_enabled tells
  // the caller what was really switched on.
  const bool validation = request_validation_ && has_layer(kValidationLayer);
  if (validation) layers.push_back(kValidationLayer);

  VkApplicationInfo app_info{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app_info.pApplicationName = app_name_.c_str();
  app_info.pEngineName = "";
  app_info.apiVersion = api_version_;

  // Chaining the messenger's description also reports instance creation and destruction.
  VkDebugUtilsMessengerCreateInfoEXT messenger_info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  // Verbose and info messages are not subscribed to, so the callback does not see them from this
  // messenger.
  messenger_info.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger_info.pfnUserCallback = default_debug_callback;
  // The sink is stored as a bare pointer and must outlive the messenger and the instance, whose
  // destruction can still report messages.
  messenger_info.pUserData = user_data_;

  VkInstanceCreateInfo create_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  create_info.pNext = use_debug_messenger_ ? &messenger_info : nullptr;
  create_info.pApplicationInfo = &app_info;
  create_info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  create_info.ppEnabledLayerNames = layers.data();
  create_info.enabledExtensionCount = static_cast<uint32_t>(extension_names.size());
  create_info.ppEnabledExtensionNames = extension_names.data();

  Instance result;
  result.api_version = api_version_;
  result.validation_enabled = validation;
  const VkResult created = vkCreateInstance(&create_info, nullptr, &result.instance);
  if (created != VK_SUCCESS) {
    return {BootstrapError::failed_create_instance, created};
  }

  if (use_debug_messenger_) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(result.instance, "vkCreateDebugUtilsMessengerEXT"));
    // Fetched by hand because volk fills its instance-level pointers in volkLoadInstance, which
    // has not run for this new instance.
    auto destroy_instance =
        reinterpret_cast<PFN_vkDestroyInstance>(vkGetInstanceProcAddr(result.instance, "vkDestroyInstance"));
    const VkResult messenger =
        create ? create(result.instance, &messenger_info, nullptr, &result.debug_messenger)
               : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (messenger != VK_SUCCESS) {
      // On failure the caller gets no Instance to clean up, so the one just created is destroyed
      // here.
      destroy_instance(result.instance, nullptr);
      return {BootstrapError::failed_create_debug_messenger, messenger};
    }
  }
  return result;
}

}  // namespace velmora::graphics::bootstrap
