// What both culling shaders share: one invocation per mesh draw; a kept draw
// appends one task command per run of up to MESHLETS_PER_TASK_COMMAND of its
// meshlets to "Meshlet Task Commands Storage Buffer" and counts them in
// "Draw Command Count Storage Buffer". The including shader defines
// bool keep_draw(MeshDraw draw) before it includes this file.
//
// Compaction goes through a shared counter per workgroup and one buffer atomic
// per workgroup; no subgroup width is assumed.
#ifndef VELMORA_DRAW_CULL_GLSL
#define VELMORA_DRAW_CULL_GLSL

#include "gpu_records.glsl"

layout(local_size_x = 64) in;

layout(set = 1, binding = 5, std430) writeonly buffer TaskCommands { MeshletTaskCommand task_commands[]; };
layout(set = 1, binding = 6, std430) readonly buffer MeshDraws { MeshDraw mesh_draws[]; };
layout(set = 1, binding = 7, std430) buffer DrawCommandCount { uint command_count; };

// Twin of DrawCullPushConstants (src/graphics/passes/draw_cull_passes.hpp).
layout(push_constant) uniform DrawCullPush {
  uint draw_count;
  uint zero0;
  uint zero1;
  uint zero2;
} cull_push;

shared uint group_commands;  // commands of the workgroup's kept draws
shared uint group_first;     // the workgroup's first slot in the buffer

// Slots a buffer of this many commands holds; the host sizes it, so bound by both.
uint command_capacity() { return min(uint(task_commands.length()), MAX_MESHLET_TASK_COMMANDS); }

void main() {
  if (gl_LocalInvocationIndex == 0u) group_commands = 0u;
  barrier();

  // The count is capped on the host too; reads stay inside the buffer whatever it says.
  uint draw_limit = min(min(cull_push.draw_count, MAX_MESH_DRAWS), uint(mesh_draws.length()));
  uint draw_index = gl_GlobalInvocationID.x;
  uint commands = 0u;
  MeshDraw draw;
  if (draw_index < draw_limit) {
    draw = mesh_draws[draw_index];
    if (keep_draw(draw)) {
      // A draw never asks for more than the whole buffer, so the sums below cannot wrap.
      commands = min((draw.meshlet_count + MESHLETS_PER_TASK_COMMAND - 1u) / MESHLETS_PER_TASK_COMMAND,
                     MAX_MESHLET_TASK_COMMANDS);
    }
  }
  uint local_first = commands > 0u ? atomicAdd(group_commands, commands) : 0u;
  barrier();

  // One reservation per workgroup. A reservation that runs past the buffer is
  // cut back, so the count ends as the number of commands written: slots below
  // the capacity are handed out once, and only the part beyond it is dropped.
  uint capacity = command_capacity();
  if (gl_LocalInvocationIndex == 0u && group_commands > 0u) {
    uint first = atomicAdd(command_count, group_commands);
    if (capacity - min(first, capacity) < group_commands) atomicMin(command_count, capacity);
    group_first = first;
  }
  barrier();
  if (commands == 0u) return;

  uint first = group_first + local_first;
  uint writable = capacity - min(first, capacity);
  for (uint k = 0u; k < min(commands, writable); ++k) {
    uint offset = k * MESHLETS_PER_TASK_COMMAND;
    task_commands[first + k] =
        MeshletTaskCommand(draw_index, draw.meshlet_offset + offset,
                           min(draw.meshlet_count - offset, MESHLETS_PER_TASK_COMMAND), 0u);
  }
}

#endif
