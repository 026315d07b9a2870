#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "graphics/gpu/debug_message_sink.hpp"

namespace velmora::testing {

// Keeps every validation-layer warning and error so that a test can fail on them.
class ValidationRecorder final : public graphics::DebugMessageSink {
 public:
  void receive(const graphics::DebugMessage& message) override;
  std::vector<std::string> messages() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace velmora::testing
