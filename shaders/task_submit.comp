#version 460

// One invocation turns the number of task commands that culling counted in
// each list into that list's indirect mesh-tasks arguments for the meshlet
// pass: one task workgroup per command, x up to MAX_TASK_GROUPS_X and the rest
// over y, and the count where the task shader reads it. Together the counts
// never exceed what the task command buffer holds.

#include "gpu_records.glsl"

layout(local_size_x = 1) in;

layout(set = 0, binding = 5, std430) readonly buffer TaskCommands { MeshletTaskCommand task_commands[]; };
layout(set = 0, binding = 7, std430) readonly buffer DrawCommandCount { DrawCommandCounts counts; };
layout(set = 0, binding = 8, std430) writeonly buffer GroupCount { MeshTaskGroupCount groups[DRAW_LISTS]; };

void main() {
  uint capacity = min(uint(task_commands.length()), MAX_MESHLET_TASK_COMMANDS);
  uint main_count = min(counts.commands[MAIN_LIST], capacity);
  groups[MAIN_LIST] = mesh_task_groups(main_count);
  groups[MASKED_LIST] = mesh_task_groups(min(counts.commands[MASKED_LIST], capacity - main_count));
}
