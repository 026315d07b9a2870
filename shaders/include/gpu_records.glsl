// Records shared with the CPU (src/foundation/gpu_records.hpp); both sides
// must agree byte for byte. Fields the CPU stores as 8- or 16-bit values are
// packed into uints here, so that shaders need no small-type extensions; the
// unpack helpers below read them.
#ifndef VELMORA_GPU_RECORDS_GLSL
#define VELMORA_GPU_RECORDS_GLSL

// 16 bytes.
struct GpuVertexPosition {
  vec3 position;
  uint zero;
};

// 16 bytes: normal xyz (bytes 0..2), tangent xyzw (bytes 4..7), each U8((v + 1) * 127.5);
// uv as two half floats.
struct GpuVertexData {
  uint normal;   // bytes: x, y, z, 0
  uint tangent;  // bytes: x, y, z, w; NO_TANGENT for a vertex without one
  uint uv;       // low half u, high half v
  uint zero;
};

// The packed tangent of a vertex without one: four zero bytes, which no unit
// tangent packs to.
#define NO_TANGENT 0u

// 48 bytes; at most 64 vertices and 64 triangles.
struct Meshlet {
  vec3 center;
  float radius;
  uint cone;  // bytes: axis x, y, z, cut-off, each a signed 8-bit value
  uint vertex_offset;
  uint triangle_offset;  // byte offset into the triangle array
  uint draw_index;
  uint counts;  // byte 0 vertex count, byte 1 triangle count
  uint zero0;
  uint zero1;
  uint zero2;
};

// What "Mesh Draws Storage Buffer" holds.
#define MAX_MESH_DRAWS 4096u

// 80 bytes.
struct MeshDraw {
  vec3 position;
  float scale;
  vec4 rotation;  // quaternion x, y, z, w
  vec3 center;
  float radius;
  uint meshlet_offset;
  uint meshlet_count;
  uint vertex_count;
  uint index_count;
  uint first_index;
  uint vertex_offset;
  uint material;
  uint zero;
};

// 16 bytes: a run of at most MESHLETS_PER_TASK_COMMAND consecutive meshlets of
// one mesh draw, written by culling; one task workgroup per command.
struct MeshletTaskCommand {
  uint draw_index;      // position of the MeshDraw in this frame's draws
  uint meshlet_offset;  // first meshlet of the run
  uint meshlet_count;   // 1 to MESHLETS_PER_TASK_COMMAND
  uint zero;
};

#define MESHLETS_PER_TASK_COMMAND 64u
// What the 2 MiB task command buffer holds.
#define MAX_MESHLET_TASK_COMMANDS 131072u
#define MAX_TASK_GROUPS_X 65535u

// Culling keeps two lists of task commands in the one task command buffer:
// the main list from its front, and the shadow chain's alpha-masked casters
// from its back, drawn through a pipeline of their own so that the other
// casters write depth with no fragment shader. The camera chain fills the
// main list only.
#define MAIN_LIST 0u
#define MASKED_LIST 1u
#define DRAW_LISTS 2u

// 16 bytes, "Draw Command Count Storage Buffer": the commands written to each
// list, and the slots handed out to both (at most the buffer's capacity, so
// that the lists never meet).
struct DrawCommandCounts {
  uint commands[DRAW_LISTS];
  uint slots_taken;
  uint zero;
};

// 16 bytes, one per list in "Group Count Storage Buffer": the indirect
// mesh-tasks arguments, then the number of task commands; workgroups past it
// do nothing.
struct MeshTaskGroupCount {
  uint x;
  uint y;
  uint z;
  uint task_count;
};

// Where command `i` of a list sits in a buffer of `capacity` commands.
uint task_command_slot(uint list, uint i, uint capacity) { return list == MASKED_LIST ? capacity - 1u - i : i; }

// The arguments for `task_count` commands: x up to MAX_TASK_GROUPS_X, the rest over y.
MeshTaskGroupCount mesh_task_groups(uint task_count) {
  if (task_count == 0u) return MeshTaskGroupCount(0u, 1u, 1u, 0u);
  uint x = min(task_count, MAX_TASK_GROUPS_X);
  return MeshTaskGroupCount(x, (task_count + x - 1u) / x, 1u, task_count);
}

// The task command of a workgroup of the indirect draw.
uint task_command_index(uvec3 workgroup, MeshTaskGroupCount groups) { return workgroup.x + workgroup.y * groups.x; }

#define NO_TEXTURE 65535u

// 64 bytes.
struct MaterialConstants {
  uint albedo_metal_rough_tex;      // low half albedo, high half metallic-roughness
  uint normal_emissive_tex;         // low half normal, high half emissive
  uint occlusion_tex;               // low half occlusion, high half 0
  uint flags;  // bits 0..4: albedo, metal-rough, normal, emissive, occlusion texture in use
  vec4 albedo_factor;
  float roughness;
  float metallic;
  float occlusion_strength;
  float alpha_cutoff;
  vec3 emissive_factor;
  float emissive_strength;
};

// 8 bytes: the surface of one bottom-level structure, for the ray query's
// alpha test of masked surfaces.
struct TracedSurface {
  uint first_index;  // its first index in the index buffer
  uint material;
};

// What "Traced Surface Storage Buffer" holds.
#define MAX_TRACED_SURFACES 65536u

// 32 bytes.
struct GpuDirectionalLight {
  vec3 color;
  float intensity;
  vec3 direction;  // from the scene towards the light
  uint view_projection;
};

// 32 bytes.
struct GpuPointLight {
  vec3 color;
  float intensity;
  vec3 position;
  float range;
};

// 64 bytes.
struct GpuSpotLight {
  vec3 color;
  float intensity;
  vec3 position;
  float range;
  vec3 direction;  // the light's forward vector
  float inner_cone_cos;
  float outer_cone_cos;
  uint zero0;
  uint zero1;
  uint zero2;
};

// 128 bytes.
struct LightViewProj {
  mat4 view;
  mat4 proj;
};

// 496 bytes; the same layout under std140 and std430.
struct PerFrameData {
  mat4 view;
  mat4 inv_view;
  mat4 proj;  // y flipped
  mat4 inv_viewProj;
  mat4 cull_view;
  mat4 cull_proj;
  float P00;
  float P11;
  float znear;
  float zfar;
  vec4 frustum[6];  // normalised view-space planes of proj
};

uint meshlet_vertex_count(Meshlet m) { return m.counts & 0xFFu; }
uint meshlet_triangle_count(Meshlet m) { return (m.counts >> 8) & 0xFFu; }
// meshoptimizer's 8-bit cone: components scaled by 127.
vec3 meshlet_cone_axis(Meshlet m) {
  int packed = int(m.cone);
  return vec3(bitfieldExtract(packed, 0, 8), bitfieldExtract(packed, 8, 8), bitfieldExtract(packed, 16, 8)) / 127.0;
}
float meshlet_cone_cutoff(Meshlet m) { return float(bitfieldExtract(int(m.cone), 24, 8)) / 127.0; }

#endif
