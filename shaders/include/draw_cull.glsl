// What both culling shaders share: one invocation per mesh draw; a kept draw
// appends one task command per run of up to MESHLETS_PER_TASK_COMMAND of its
// meshlets to one of the lists in "Meshlet Task Commands Storage Buffer" and
// counts them in "Draw Command Count Storage Buffer". The including shader
// defines bool keep_draw(MeshDraw draw) and uint draw_list(MeshDraw draw)
// before it includes this file.
//
// Compaction goes through shared counters per workgroup and a few buffer
// atomics per workgroup; no subgroup width is assumed.
#ifndef VELMORA_DRAW_CULL_GLSL
#define VELMORA_DRAW_CULL_GLSL

#include "gpu_records.glsl"

layout(local_size_x = 64) in;

layout(set = 1, binding = 5, std430) writeonly buffer TaskCommands { MeshletTaskCommand task_commands[]; };
layout(set = 1, binding = 6, std430) readonly buffer MeshDraws { MeshDraw mesh_draws[]; };
layout(set = 1, binding = 7, std430) buffer DrawCommandCount { DrawCommandCounts counts; };

// Twin of DrawCullPushConstants (src/graphics/passes/draw_cull_passes.hpp).
layout(push_constant) uniform DrawCullPush {
  uint draw_count;
  uint zero0;
  uint zero1;
  uint zero2;
} cull_push;

shared uint group_commands[DRAW_LISTS];  // commands of the workgroup's kept draws, per list
shared uint group_granted[DRAW_LISTS];   // of those, the ones the buffer has room for
shared uint group_first[DRAW_LISTS];     // the workgroup's first command in each list

// Slots a buffer of this many commands holds; the host sizes it, so bound by both.
uint command_capacity() { return min(uint(task_commands.length()), MAX_MESHLET_TASK_COMMANDS); }

void main() {
  if (gl_LocalInvocationIndex < DRAW_LISTS) group_commands[gl_LocalInvocationIndex] = 0u;
  barrier();

  // The count is capped on the host too; reads stay inside the buffer whatever it says.
  uint draw_limit = min(min(cull_push.draw_count, MAX_MESH_DRAWS), uint(mesh_draws.length()));
  uint draw_index = gl_GlobalInvocationID.x;
  uint commands = 0u;
  uint list = MAIN_LIST;
  MeshDraw draw;
  if (draw_index < draw_limit) {
    draw = mesh_draws[draw_index];
    if (keep_draw(draw)) {
      list = min(draw_list(draw), DRAW_LISTS - 1u);
      // A draw never asks for more than the whole buffer, so the sums below cannot wrap.
      commands = min((draw.meshlet_count + MESHLETS_PER_TASK_COMMAND - 1u) / MESHLETS_PER_TASK_COMMAND,
                     MAX_MESHLET_TASK_COMMANDS);
    }
  }
  uint local_first = commands > 0u ? atomicAdd(group_commands[list], commands) : 0u;
  barrier();

  // One reservation of slots per workgroup, shared by both lists: the slots
  // handed out never pass the capacity, so the list growing from the front and
  // the one growing from the back never overlap, and each count ends as the
  // number of commands written to its list. What finds no room is dropped.
  uint capacity = command_capacity();
  if (gl_LocalInvocationIndex == 0u) {
    uint wanted = group_commands[MAIN_LIST] + group_commands[MASKED_LIST];
    uint granted = 0u;
    if (wanted > 0u) {
      uint taken = atomicAdd(counts.slots_taken, wanted);
      granted = min(wanted, capacity - min(taken, capacity));
    }
    group_granted[MAIN_LIST] = min(group_commands[MAIN_LIST], granted);
    group_granted[MASKED_LIST] = granted - group_granted[MAIN_LIST];
    for (uint l = 0u; l < DRAW_LISTS; ++l) {
      group_first[l] = group_granted[l] > 0u ? atomicAdd(counts.commands[l], group_granted[l]) : 0u;
    }
  }
  barrier();
  if (commands == 0u) return;

  uint writable = group_granted[list] - min(local_first, group_granted[list]);
  uint first = group_first[list] + local_first;
  for (uint k = 0u; k < min(commands, writable); ++k) {
    uint offset = k * MESHLETS_PER_TASK_COMMAND;
    task_commands[task_command_slot(list, first + k, capacity)] =
        MeshletTaskCommand(draw_index, draw.meshlet_offset + offset,
                           min(draw.meshlet_count - offset, MESHLETS_PER_TASK_COMMAND), 0u);
  }
}

#endif
