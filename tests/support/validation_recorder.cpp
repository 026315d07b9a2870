/*
 * Filters the incoming debug messages and stores the text of those that matter. One mutex guards
 * the list, so messages may arrive on another thread while a test reads or clears it.
 */
#include "support/validation_recorder.hpp"

namespace velmora::testing {

void ValidationRecorder::receive(const graphics::DebugMessage& message) {
  const bool from_validation = (message.types & (VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                                 VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT)) != 0;
  // Severity bits grow with gravity, so this comparison takes in warnings and errors.
  const bool serious = message.severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  if (!from_validation || !serious) return;
  std::lock_guard lock(mutex_);
  messages_.push_back(message.text);
}

std::vector<std::string> ValidationRecorder::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void ValidationRecorder::clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

}  // namespace velmora::testing
