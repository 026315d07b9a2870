#version 460

// One invocation turns the number of task commands that culling counted into
// the indirect mesh-tasks arguments of the meshlet pass: one task workgroup
// per command, x up to MAX_TASK_GROUPS_X and the rest over y, and the count
// where the task shader reads it. The count never exceeds what the task
// command buffer holds.

#include "gpu_records.glsl"

layout(local_size_x = 1) in;

layout(set = 0, binding = 5, std430) readonly buffer TaskCommands { MeshletTaskCommand task_commands[]; };
layout(set = 0, binding = 7, std430) readonly buffer DrawCommandCount { uint command_count; };
layout(set = 0, binding = 8, std430) writeonly buffer GroupCount { MeshTaskGroupCount groups; };

void main() {
  uint capacity = min(uint(task_commands.length()), MAX_MESHLET_TASK_COMMANDS);
  groups = mesh_task_groups(min(command_count, capacity));
}
