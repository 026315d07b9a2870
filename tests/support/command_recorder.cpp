/*
 * Captures barriers and debug labels as plain data by putting static functions in place of the
 * Vulkan entry points while a recorder lives. Those functions have no object to work on, so they
 * reach the recorder through current_, which the constructor sets and the destructor clears.
 * Hooked calls and notes go into the one list commands_ in call order, so a test can check how
 * they interleave. Only in Forward mode does a call then go on to the original function.
 */
#include "support/command_recorder.hpp"

namespace velmora::testing {

CommandRecorder* CommandRecorder::current_ = nullptr;

CommandRecorder::CommandRecorder(Mode mode)
    : mode_(mode),
      barrier_hook_(vkCmdPipelineBarrier2, &CommandRecorder::pipeline_barrier),
      begin_hook_(vkCmdBeginDebugUtilsLabelEXT, &CommandRecorder::begin_label),
      end_hook_(vkCmdEndDebugUtilsLabelEXT, &CommandRecorder::end_label) {
  current_ = this;
}

CommandRecorder::~CommandRecorder() { current_ = nullptr; }

void CommandRecorder::note(std::string text, VkCommandBuffer command_buffer) {
  // Without a live recorder the note is dropped, so a pass can call this unconditionally.
  if (current_ == nullptr) return;
  Command command{Command::Kind::Note};
  command.text = std::move(text);
  command.command_buffer = command_buffer;
  current_->commands_.push_back(std::move(command));
}

std::vector<CommandRecorder::Command> CommandRecorder::barriers() const {
  std::vector<Command> result;
  for (const Command& command : commands_) {
    if (command.kind == Command::Kind::Barrier) result.push_back(command);
  }
  return result;
}

void CommandRecorder::pipeline_barrier(VkCommandBuffer cmd, const VkDependencyInfo* info) {
  Command command{Command::Kind::Barrier};
  command.command_buffer = cmd;
  command.dependency_flags = info->dependencyFlags;
  // The arrays belong to the caller and may be gone after the call, so their elements are copied;
  // a count of zero gives an empty vector. A pNext chain is kept only as a pointer.
  command.memory_barriers.assign(info->pMemoryBarriers, info->pMemoryBarriers + info->memoryBarrierCount);
  command.buffer_barriers.assign(info->pBufferMemoryBarriers,
                                 info->pBufferMemoryBarriers + info->bufferMemoryBarrierCount);
  command.image_barriers.assign(info->pImageMemoryBarriers, info->pImageMemoryBarriers + info->imageMemoryBarrierCount);
  current_->commands_.push_back(std::move(command));
  if (current_->mode_ == Mode::Forward) current_->barrier_hook_.original()(cmd, info);
}

void CommandRecorder::begin_label(VkCommandBuffer cmd, const VkDebugUtilsLabelEXT* label) {
  Command command{Command::Kind::BeginLabel};
  command.text = label->pLabelName;
  std::copy(std::begin(label->color), std::end(label->color), command.color.begin());
  command.command_buffer = cmd;
  current_->commands_.push_back(std::move(command));
  if (current_->mode_ == Mode::Forward) current_->begin_hook_.original()(cmd, label);
}

void CommandRecorder::end_label(VkCommandBuffer cmd) {
  Command command{Command::Kind::EndLabel};
  command.command_buffer = cmd;
  current_->commands_.push_back(std::move(command));
  if (current_->mode_ == Mode::Forward) current_->end_hook_.original()(cmd);
}

}  // namespace velmora::testing
