#include "foundation/engine_config.hpp"

#include <fmt/core.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace velmora::foundation {
namespace {

using nlohmann::json;

// A number that no double holds stops the JSON library's parser (out_of_range
// 406) before a key is read. Such a number is a value of the wrong type for its
// key: it is replaced by null and remembered, and the text parsed again, so
// that the keys read before it keep their values.
struct Overflow {
  size_t begin = 0;      // the number's first byte in the text
  std::string token;     // the number as written
  std::string key;       // the top-level key it is the value of; empty otherwise
  bool at_root = false;  // the whole document is the number
};

// Finds the first overflowing number and the top-level key it belongs to.
class OverflowFinder final : public nlohmann::json_sax<json> {
 public:
  std::optional<Overflow> found;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(/*object=*/true); }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = name;
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(/*object=*/false); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) override {
    if (error.id != 406 || token.size() > position) return false;
    // Only a value right under a top-level key is read; a deeper one fails as its container does.
    const bool key_value = depth_ == 1 && root_is_object_;
    found = Overflow{position - token.size(), token, key_value ? key_ : std::string(), depth_ == 0};
    return false;
  }

 private:
  bool enter(bool object) {
    if (depth_ == 0) root_is_object_ = object;
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool root_is_object_ = false;
  std::string key_;
};

// The parsed document and the numbers in it that no double holds.
struct ConfigDocument {
  json value;
  std::map<std::string, std::string> overflowed_keys;  // top-level key -> its last such number as written
  std::optional<std::string> overflowed_root;
};

// Parses `text`; a syntax error throws json::parse_error as json::parse does.
ConfigDocument parse_config(std::string text) {
  ConfigDocument document;
  for (;;) {
    OverflowFinder finder;
    json::sax_parse(text, &finder);
    if (!finder.found) break;
    const Overflow& overflow = *finder.found;
    if (text.compare(overflow.begin, overflow.token.size(), overflow.token) != 0) break;  // let the parse report it
    if (overflow.at_root) document.overflowed_root = overflow.token;
    if (!overflow.key.empty()) document.overflowed_keys[overflow.key] = overflow.token;
    text.replace(overflow.begin, overflow.token.size(), "null");
  }
  document.value = json::parse(text);
  return document;
}

// Reads the keys of a configuration document. A present key must hold the
// right JSON type; an absent key keeps `current`. A top-level value that is not
// an object fails at the first key read.
class ConfigReader {
 public:
  explicit ConfigReader(const ConfigDocument& document) : document_(document) {}

  std::string read_string(const char* key, const std::string& current) const {
    const json* value = find(key);
    return value == nullptr ? current : value->get<std::string>();
  }

  bool read_flag(const char* key, bool current) const {
    const json* value = find(key);
    return value == nullptr ? current : value->get<bool>();
  }

  // Integers keep their low 32 bits, floating-point numbers are truncated
  // towards zero and booleans give 0 or 1.
  uint32_t read_unsigned(const char* key, uint32_t current) const {
    const json* value = find(key);
    if (value == nullptr) return current;
    switch (value->type()) {
      case json::value_t::number_unsigned: return static_cast<uint32_t>(value->get<uint64_t>());
      case json::value_t::number_integer: return static_cast<uint32_t>(value->get<int64_t>());
      case json::value_t::boolean: return value->get<bool>() ? 1u : 0u;
      case json::value_t::number_float: {
        const double truncated = std::trunc(value->get<double>());
        if (!(truncated >= 0.0 && truncated <= std::numeric_limits<uint32_t>::max())) {
          throw json::type_error::create(
              302, fmt::format("value of {} is outside the range of a 32-bit unsigned integer", key), value);
        }
        return static_cast<uint32_t>(truncated);
      }
      default:
        throw json::type_error::create(302, fmt::format("type must be number, but is {}", value->type_name()),
                                       value);
    }
  }

 private:
  // The key's value, or null when the object lacks it.
  const json* find(const char* key) const {
    const json& value = document_.value;
    if (document_.overflowed_root) throw overflow_error(*document_.overflowed_root);
    if (!value.is_object()) {
      throw json::type_error::create(306, fmt::format("cannot read keys from a JSON {}", value.type_name()), &value);
    }
    const auto it = value.find(key);
    if (it == value.end()) return nullptr;
    // Still the null put in the number's place (a later duplicate of the key replaces it).
    const auto overflowed = document_.overflowed_keys.find(key);
    if (overflowed != document_.overflowed_keys.end() && it->is_null()) throw overflow_error(overflowed->second);
    return &*it;
  }

  // The parser's own error for the number.
  static json::out_of_range overflow_error(const std::string& token) {
    return json::out_of_range::create(406, fmt::format("number overflow parsing '{}'", token), nullptr);
  }

  const ConfigDocument& document_;
};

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

  ConfigDocument document;
  try {
    document = parse_config(std::string(std::istreambuf_iterator<char>(in), {}));
  } catch (const json::parse_error& error) {
    fmt::print("JSON parse error in configuration file: {}\n", error.what());
    return;
  }

  // Each field is assigned as soon as it is read: a type error keeps what came before.
  const ConfigReader reader(document);
  try {
    config.applicationName = reader.read_string("applicationName", config.applicationName);
    config.initialScene = reader.read_string("initialScene", config.initialScene);
    config.windowedWidth = reader.read_unsigned("windowedWidth", config.windowedWidth);
    config.windowedHeight = reader.read_unsigned("windowedHeight", config.windowedHeight);
    config.useFullscreen = reader.read_flag("useFullscreen", config.useFullscreen);
    config.useVsync = reader.read_flag("useVsync", config.useVsync);
    config.enableVulkanRayTracing = reader.read_flag("enableVulkanRayTracing", config.enableVulkanRayTracing);
    config.useValidationLayers = reader.read_flag("useValidationLayers", config.useValidationLayers);
    config.physicalDeviceIndex = reader.read_unsigned("physicalDeviceIndex", config.physicalDeviceIndex);
  } catch (const json::type_error& error) {
    fmt::print("JSON type error in configuration file: {}\n", error.what());
  } catch (const json::out_of_range& error) {  // a number no double holds: a value of the wrong type
    fmt::print("JSON type error in configuration file: {}\n", error.what());
  }
}

}  // namespace velmora::foundation
