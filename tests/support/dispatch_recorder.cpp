/*
 * Copies dispatch sizes and push constant bytes into lists, then calls the original function so
 * the commands still take effect. The static hook functions find the live recorder through
 * current_. The two lists are separate, so the order of pushes relative to dispatches is not kept.
 */
#include "support/dispatch_recorder.hpp"

#include <stdexcept>

namespace velmora::testing {

DispatchRecorder* DispatchRecorder::current_ = nullptr;

DispatchRecorder::DispatchRecorder()
    : dispatch_hook_(vkCmdDispatch, &DispatchRecorder::dispatch),
      push_hook_(vkCmdPushConstants, &DispatchRecorder::push_constants) {
  if (current_ != nullptr) throw std::logic_error("one DispatchRecorder at a time");
  current_ = this;
}

DispatchRecorder::~DispatchRecorder() { current_ = nullptr; }

void DispatchRecorder::dispatch(VkCommandBuffer cmd, uint32_t x, uint32_t y, uint32_t z) {
  current_->dispatches_.push_back({x, y, z});
  current_->dispatch_hook_.original()(cmd, x, y, z);
}

void DispatchRecorder::push_constants(VkCommandBuffer cmd, VkPipelineLayout layout, VkShaderStageFlags stages,
                                      uint32_t offset, uint32_t size, const void* values) {
  const auto* bytes = static_cast<const unsigned char*>(values);
  // Copied because the bytes belong to the caller; layout, stages and offset are not stored.
  current_->pushes_.emplace_back(bytes, bytes + size);
  current_->push_hook_.original()(cmd, layout, stages, offset, size, values);
}

}  // namespace velmora::testing
