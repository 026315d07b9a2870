// What the task and mesh shaders of the two meshlet passes share: the scene's
// geometry buffers (set 2), the push block, the task payload and the vertex
// fetch. Needs GL_EXT_mesh_shader.
#ifndef VELMORA_MESHLET_GEOMETRY_GLSL
#define VELMORA_MESHLET_GEOMETRY_GLSL

#include "gpu_records.glsl"

layout(set = 2, binding = 0, std430) readonly buffer VertexPositions { GpuVertexPosition vertex_positions[]; };
layout(set = 2, binding = 1, std430) readonly buffer VertexData { GpuVertexData vertex_data[]; };
layout(set = 2, binding = 2, std430) readonly buffer Meshlets { Meshlet meshlets[]; };
layout(set = 2, binding = 3, std430) readonly buffer MeshletVertices { uint meshlet_vertices[]; };
// Three bytes a triangle, read four at a time.
layout(set = 2, binding = 4, std430) readonly buffer MeshletTriangles { uint meshlet_triangles[]; };
layout(set = 2, binding = 5, std430) readonly buffer TaskCommands { MeshletTaskCommand task_commands[]; };
layout(set = 2, binding = 6, std430) readonly buffer MeshDraws { MeshDraw mesh_draws[]; };

// Word 0: 0 draws the camera view into the G-buffer, 1 the directional
// light's view into the shadow map. Word 1: the list of task commands drawn
// (MAIN_LIST or MASKED_LIST).
layout(push_constant) uniform MeshletPush {
  uint shadow_view;
  uint draw_list;
  uint zero1;
  uint zero2;
} meshlet_push;

// One task workgroup hands its surviving meshlets of one draw to the mesh
// shader, one mesh workgroup each.
struct MeshletTaskPayload {
  uint draw_index;
  uint meshlets[MESHLETS_PER_TASK_COMMAND];
};

vec3 quat_rotate(vec4 q, vec3 v) { return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v); }

// Mesh space to world space by a draw's transform (uniform scale).
vec3 draw_to_world(MeshDraw draw, vec3 p) { return draw.position + quat_rotate(draw.rotation, p * draw.scale); }

// U8((v + 1) * 127.5) back to [-1, 1]: byte b holds the values from
// b / 127.5 - 1 up to the next byte's, so it decodes to their centre
// (b + 0.5) / 127.5 - 1, and 0 comes back as 0. Byte 255 holds +1 alone.
vec4 unpack_unorm_signed(uint packed_bytes) {
  return min(unpackUnorm4x8(packed_bytes) * 2.0 - 254.0 / 255.0, vec4(1.0));
}

// Vertex indices of triangle `t` of a meshlet, each within its vertex list.
uvec3 meshlet_triangle(Meshlet m, uint t) {
  uvec3 result;
  for (uint k = 0u; k < 3u; ++k) {
    uint byte_offset = m.triangle_offset + t * 3u + k;
    result[k] = (meshlet_triangles[byte_offset >> 2u] >> ((byte_offset & 3u) * 8u)) & 0xFFu;
  }
  return result;
}

// Index into the vertex buffers of entry `i` of a meshlet's vertex list; the
// list is local to the surface, whose first vertex the draw gives.
uint meshlet_vertex(MeshDraw draw, Meshlet m, uint i) { return draw.vertex_offset + meshlet_vertices[m.vertex_offset + i]; }

#endif
