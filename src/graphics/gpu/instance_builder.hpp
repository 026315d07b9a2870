#pragma once

#include <volk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/gpu/bootstrap_result.hpp"

namespace velmora::graphics::bootstrap {

struct Instance {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT debug_messenger = VK_NULL_HANDLE;
  uint32_t api_version = 0;
  bool validation_enabled = false;
};

// Prints each message on one line of standard output, then hands it to the
// DebugMessageSink given as user data, if any.
VKAPI_ATTR VkBool32 VKAPI_CALL default_debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                      VkDebugUtilsMessageTypeFlagsEXT types,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                      void* user_data);

void destroy_debug_messenger(VkInstance instance, VkDebugUtilsMessengerEXT messenger);

// Creates the instance. The loader must be initialised (volkInitialize) first.
class InstanceBuilder {
 public:
  InstanceBuilder& set_app_name(std::string name);
  // Validation layers are used only where the system has them.
  InstanceBuilder& request_validation_layers(bool request);
  InstanceBuilder& enable_extension(std::string name);
  InstanceBuilder& require_api_version(uint32_t major, uint32_t minor, uint32_t patch);
  InstanceBuilder& use_default_debug_messenger();
  InstanceBuilder& set_debug_callback_user_data_pointer(void* user_data);

  BootstrapResult<Instance> build() const;

 private:
  std::string app_name_;
  bool request_validation_ = false;
  std::vector<std::string> extensions_;
  uint32_t api_version_ = VK_API_VERSION_1_0;
  bool use_debug_messenger_ = false;
  void* user_data_ = nullptr;
};

}  // namespace velmora::graphics::bootstrap
