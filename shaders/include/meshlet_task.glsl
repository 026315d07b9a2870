// The task shader of both meshlet passes: one workgroup per task command, one
// invocation per meshlet of its run. The camera pass drops meshlets whose
// bounding sphere lies outside the culling frustum; the shadow pass keeps all,
// since casters outside the camera's view still throw shadows into it.
// Meshlets are not culled by their normal cone: back faces are drawn. The
// push block's draw list names the list of task commands the draw runs.
#ifndef VELMORA_MESHLET_TASK_GLSL
#define VELMORA_MESHLET_TASK_GLSL

#include "gpu_records.glsl"
#include "meshlet_geometry.glsl"

layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform Camera { PerFrameData frame; };
layout(set = 2, binding = 8, std430) readonly buffer GroupCount { MeshTaskGroupCount list_groups[DRAW_LISTS]; };

taskPayloadSharedEXT MeshletTaskPayload payload;

shared uint visible_count;

bool sphere_in_frustum(vec3 world_center, float radius) {
  vec3 center = (frame.cull_view * vec4(world_center, 1.0)).xyz;
  for (int i = 0; i < 6; ++i) {
    if (dot(frame.frustum[i].xyz, center) + frame.frustum[i].w < -radius) return false;
  }
  return true;
}

void main() {
  uint list = min(meshlet_push.draw_list, DRAW_LISTS - 1u);
  MeshTaskGroupCount groups = list_groups[list];
  uint capacity = min(uint(task_commands.length()), MAX_MESHLET_TASK_COMMANDS);
  uint command_index = task_command_index(gl_WorkGroupID, groups);
  // The last row of a two-dimensional launch runs past the commands.
  if (command_index >= min(groups.task_count, capacity)) {
    EmitMeshTasksEXT(0u, 1u, 1u);
    return;
  }
  MeshletTaskCommand command = task_commands[task_command_slot(list, command_index, capacity)];
  uint lane = gl_LocalInvocationIndex;
  if (lane == 0u) {
    visible_count = 0u;
    payload.draw_index = command.draw_index;
  }
  barrier();

  bool visible = lane < min(command.meshlet_count, MESHLETS_PER_TASK_COMMAND);
  uint meshlet_index = command.meshlet_offset + lane;
  if (visible && meshlet_push.shadow_view == 0u) {
    MeshDraw draw = mesh_draws[command.draw_index];
    Meshlet m = meshlets[meshlet_index];
    // A mirrored node has a negative scale; the sphere keeps its size.
    visible = sphere_in_frustum(draw_to_world(draw, m.center), m.radius * abs(draw.scale));
  }
  if (visible) payload.meshlets[atomicAdd(visible_count, 1u)] = meshlet_index;
  barrier();
  EmitMeshTasksEXT(visible_count, 1u, 1u);
}

#endif
