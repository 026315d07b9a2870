#pragma once

#include <volk.h>

#include <string>

namespace velmora::graphics {

struct DebugMessage {
  VkDebugUtilsMessageSeverityFlagBitsEXT severity;
  VkDebugUtilsMessageTypeFlagsEXT types;
  std::string text;
};

// Receives every message of the debug messenger after it has been printed;
// tests use it to turn validation messages into failures.
class DebugMessageSink {
 public:
  virtual ~DebugMessageSink() = default;
  virtual void receive(const DebugMessage& message) = 0;
};

}  // namespace velmora::graphics
