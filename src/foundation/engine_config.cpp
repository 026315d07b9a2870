#include "foundation/engine_config.hpp"

#include <fmt/core.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

namespace velmora::foundation {
namespace {

using nlohmann::json;

// A present key must hold the right JSON type; an absent key keeps `current`.
// A top-level value that is not an object fails at the first key read.
void require_object(const json& document) {
  if (!document.is_object()) {
    throw json::type_error::create(306, fmt::format("cannot read keys from a JSON {}", document.type_name()),
                                   &document);
  }
}

std::string read_string(const json& document, const char* key, const std::string& current) {
  require_object(document);
  const auto it = document.find(key);
  return it == document.end() ? current : it->get<std::string>();
}

bool read_flag(const json& document, const char* key, bool current) {
  require_object(document);
  const auto it = document.find(key);
  return it == document.end() ? current : it->get<bool>();
}

// Integers keep their low 32 bits, floating-point numbers are truncated towards
// zero and booleans give 0 or 1.
uint32_t read_unsigned(const json& document, const char* key, uint32_t current) {
  require_object(document);
  const auto it = document.find(key);
  if (it == document.end()) {
    return current;
  }
  switch (it->type()) {
    case json::value_t::number_unsigned: return static_cast<uint32_t>(it->get<uint64_t>());
    case json::value_t::number_integer: return static_cast<uint32_t>(it->get<int64_t>());
    case json::value_t::boolean: return it->get<bool>() ? 1u : 0u;
    case json::value_t::number_float: {
      const double truncated = std::trunc(it->get<double>());
      if (!(truncated >= 0.0 && truncated <= std::numeric_limits<uint32_t>::max())) {
        throw json::type_error::create(
            302, fmt::format("value of {} is outside the range of a 32-bit unsigned integer", key), &*it);
      }
      return static_cast<uint32_t>(truncated);
    }
    default: throw json::type_error::create(302, fmt::format("type must be number, but is {}", it->type_name()), &*it);
  }
}

json to_json(const EngineConfig& config) {
  json document = json::object();
  document["applicationName"] = config.applicationName;
  document["initialScene"] = config.initialScene;
  document["windowedWidth"] = config.windowedWidth;
  document["windowedHeight"] = config.windowedHeight;
  document["useFullscreen"] = config.useFullscreen;
  document["useVsync"] = config.useVsync;
  document["enableVulkanRayTracing"] = config.enableVulkanRayTracing;
  document["useValidationLayers"] = config.useValidationLayers;
  document["physicalDeviceIndex"] = config.physicalDeviceIndex;
  return document;
}

void write_default(const std::string& path, const EngineConfig& config) {
  fmt::print("Configuration file not found, creating default configuration: {}\n", path);
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    fmt::print("Error: Could not create configuration file: {}\n", path);
    return;
  }
  out << to_json(config).dump(4);
  fmt::print("Default configuration saved to: {}\n", path);
}

}  // namespace

EngineConfig& EngineConfig::get() {
  static EngineConfig instance;
  return instance;
}

void EngineConfig::load_or_create(const std::string& path) {
  EngineConfig& config = get();
  std::ifstream in(path);
  if (!in.is_open()) {
    write_default(path, config);
    return;
  }

  json document;
  try {
    document = json::parse(in);
  } catch (const json::parse_error& error) {
    fmt::print("JSON parse error in configuration file: {}\n", error.what());
    return;
  }

  // Each field is assigned as soon as it is read: a type error keeps what came before.
  try {
    config.applicationName = read_string(document, "applicationName", config.applicationName);
    config.initialScene = read_string(document, "initialScene", config.initialScene);
    config.windowedWidth = read_unsigned(document, "windowedWidth", config.windowedWidth);
    config.windowedHeight = read_unsigned(document, "windowedHeight", config.windowedHeight);
    config.useFullscreen = read_flag(document, "useFullscreen", config.useFullscreen);
    config.useVsync = read_flag(document, "useVsync", config.useVsync);
    config.enableVulkanRayTracing = read_flag(document, "enableVulkanRayTracing", config.enableVulkanRayTracing);
    config.useValidationLayers = read_flag(document, "useValidationLayers", config.useValidationLayers);
    config.physicalDeviceIndex = read_unsigned(document, "physicalDeviceIndex", config.physicalDeviceIndex);
  } catch (const json::type_error& error) {
    fmt::print("JSON type error in configuration file: {}\n", error.what());
  }
}

}  // namespace velmora::foundation
