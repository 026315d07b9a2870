#pragma once

#include <cstdint>
#include <string>

namespace velmora::foundation {

// The process-wide engine settings: light limits fixed at build time and the
// nine settings of the configuration file.
struct EngineConfig {
  uint32_t max_directional_lights = 2;
  uint32_t max_point_lights = 256;
  uint32_t max_spot_lights = 256;

  std::string applicationName = "Velmora Engine";
  std::string initialScene;
  uint32_t windowedWidth = 1300;
  uint32_t windowedHeight = 900;
  bool useFullscreen = false;
  bool useValidationLayers = false;
  bool useVsync = false;
  bool enableVulkanRayTracing = true;
  uint32_t physicalDeviceIndex = 0;

  static EngineConfig& get();

  // Reads `path` into the instance, or writes the instance to `path` when the
  // file cannot be opened. Reports problems on standard output; never throws
  // for a bad file.
  static void load_or_create(const std::string& path);
};

}  // namespace velmora::foundation
