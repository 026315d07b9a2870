#pragma once

// Records that the CPU writes into GPU buffers and the shaders read. Their
// twin is shaders/include/gpu_records.glsl; the two must agree byte for byte,
// which the asserts below pin on this side and a GPU test checks on the other.
// MaterialConstants, the material record, lives in material.hpp.

#include <cstddef>
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace velmora::foundation {

// Object-space vertex position.
struct GpuVertexPosition {
  glm::vec3 position{0.0f};
  uint32_t zero = 0;
};

// The four tangent bytes of a vertex without a tangent, read as one
// little-endian word: all zero, which no unit tangent packs to (it would need
// every component at -1). Shaders derive a tangent frame for such vertices.
inline constexpr uint32_t kNoTangent = 0;

// Packed attributes, parallel to GpuVertexPosition. Normal and tangent
// components are U8((v + 1) * 127.5); uv holds two IEEE half floats.
struct GpuVertexData {
  uint8_t normal[3] = {0, 0, 0};
  uint8_t zero0 = 0;
  uint8_t tangent[4] = {0, 0, 0, 0};  // kNoTangent unless the vertex has one
  uint16_t uv[2] = {0, 0};
  uint32_t zero1 = 0;
};

// At most 64 vertices and 64 triangles.
struct Meshlet {
  glm::vec3 center{0.0f};
  float radius = 0.0f;
  int8_t cone_axis[3] = {0, 0, 0};
  int8_t cone_cutoff = 0;
  uint32_t vertex_offset = 0;    // first entry in meshlet_vertex_indices
  uint32_t triangle_offset = 0;  // byte offset in meshlet_triangle_indices, a multiple of 4
  uint32_t draw_index = 0;
  uint8_t vertex_count = 0;
  uint8_t triangle_count = 0;
  uint8_t zero[14] = {};
};

// What "Mesh Draws Storage Buffer" holds (80-byte records).
inline constexpr uint32_t kMaxMeshDraws = 4096;

// One drawn surface: the node's world transform and the surface's ranges.
struct MeshDraw {
  glm::vec3 position{0.0f};
  float scale = 0.0f;
  glm::quat rotation{0.0f, 0.0f, 0.0f, 0.0f};  // x, y, z, w in memory
  glm::vec3 center{0.0f};
  float radius = 0.0f;
  uint32_t meshlet_offset = 0;
  uint32_t meshlet_count = 0;
  uint32_t vertex_count = 0;
  uint32_t index_count = 0;
  uint32_t first_index = 0;
  uint32_t vertex_offset = 0;
  uint32_t material = 0;
  uint32_t zero = 0;
};

// Task-shader work that the culling passes write into "Meshlet Task Commands
// Storage Buffer": a run of at most kMeshletsPerTaskCommand consecutive
// meshlets of one mesh draw. The meshlet passes run one task workgroup per command.
struct MeshletTaskCommand {
  uint32_t draw_index = 0;      // the MeshDraw record, by its position in this frame's draws
  uint32_t meshlet_offset = 0;  // first meshlet of the run, an index into the meshlet buffer
  uint32_t meshlet_count = 0;   // 1 to kMeshletsPerTaskCommand
  uint32_t zero = 0;
};

inline constexpr uint32_t kMeshletsPerTaskCommand = 64;
// What the 2 MiB task command buffer holds.
inline constexpr uint32_t kMaxMeshletTaskCommands = (2u << 20) / 16u;
// Workgroups a dispatch may launch in x; more commands spread over y.
inline constexpr uint32_t kMaxTaskGroupsX = 65535;

// Culling keeps two lists of task commands in the one task command buffer:
// the main list from its front, and the shadow chain's alpha-masked casters
// from its back (command i at slot capacity - 1 - i), drawn through a pipeline
// of their own so that the other casters write depth with no fragment shader.
// The camera chain fills the main list only.
inline constexpr uint32_t kMainList = 0;
inline constexpr uint32_t kMaskedList = 1;
inline constexpr uint32_t kDrawLists = 2;

// "Draw Command Count Storage Buffer" as culling leaves it: the commands
// written to each list, and the slots handed out to both, which never pass
// the buffer's capacity, so that the two lists never meet.
struct DrawCommandCounts {
  uint32_t commands[kDrawLists] = {0, 0};
  uint32_t slots_taken = 0;
  uint32_t zero = 0;
};

// One per list in "Group Count Storage Buffer": the indirect mesh-tasks
// arguments (x, y, z) that the task submission pass writes on the device,
// followed by the number of task commands: x is at most kMaxTaskGroupsX and
// the rest spreads over y. Workgroups past `task_count` (the end of the last
// row when y > 1) do nothing.
struct MeshTaskGroupCount {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t z = 0;
  uint32_t task_count = 0;
};

// What the ray query needs of the surface in one bottom-level structure (the
// instance's custom index names it) when it meets a candidate triangle of an
// alpha-masked surface: where its triangles start in the index buffer and its
// material. One record a structure, up to kMaxTracedSurfaces; structures past
// them are built opaque.
struct TracedSurface {
  uint32_t first_index = 0;
  uint32_t material = 0;
};

// What "Traced Surface Storage Buffer" holds (8-byte records).
inline constexpr uint32_t kMaxTracedSurfaces = 65536;

struct alignas(32) GpuDirectionalLight {
  glm::vec3 color{0.0f};
  float intensity = 0.0f;
  glm::vec3 direction{0.0f};  // from the scene towards the light
  uint32_t view_projection = 0;
};

struct alignas(32) GpuPointLight {
  glm::vec3 color{0.0f};
  float intensity = 0.0f;
  glm::vec3 position{0.0f};
  float range = 0.0f;
};

struct alignas(64) GpuSpotLight {
  glm::vec3 color{0.0f};
  float intensity = 0.0f;
  glm::vec3 position{0.0f};
  float range = 0.0f;
  glm::vec3 direction{0.0f};  // the light's forward vector
  float inner_cone_cos = 0.0f;
  float outer_cone_cos = 0.0f;
  uint32_t zero[3] = {0, 0, 0};
};

struct LightViewProj {
  glm::mat4 view{1.0f};
  glm::mat4 proj{1.0f};
};

// The camera's per-frame record, copied byte for byte into "Camera Uniform Buffer".
struct PerFrameData {
  glm::mat4 view{1.0f};
  glm::mat4 inv_view{1.0f};
  glm::mat4 proj{1.0f};  // y flipped
  glm::mat4 inv_viewProj{1.0f};
  glm::mat4 cull_view{1.0f};
  glm::mat4 cull_proj{1.0f};
  float P00 = 0.0f;
  float P11 = 0.0f;
  float znear = 0.0f;
  float zfar = 0.0f;
  glm::vec4 frustum[6] = {};  // normalised view-space planes of proj
};

static_assert(sizeof(GpuVertexPosition) == 16);
static_assert(offsetof(GpuVertexPosition, zero) == 12);

static_assert(sizeof(GpuVertexData) == 16);
static_assert(offsetof(GpuVertexData, tangent) == 4);
static_assert(offsetof(GpuVertexData, uv) == 8);
static_assert(offsetof(GpuVertexData, zero1) == 12);

static_assert(sizeof(Meshlet) == 48);
static_assert(offsetof(Meshlet, radius) == 12);
static_assert(offsetof(Meshlet, cone_axis) == 16);
static_assert(offsetof(Meshlet, cone_cutoff) == 19);
static_assert(offsetof(Meshlet, vertex_offset) == 20);
static_assert(offsetof(Meshlet, triangle_offset) == 24);
static_assert(offsetof(Meshlet, draw_index) == 28);
static_assert(offsetof(Meshlet, vertex_count) == 32);
static_assert(offsetof(Meshlet, triangle_count) == 33);
static_assert(offsetof(Meshlet, zero) == 34);

static_assert(sizeof(MeshDraw) == 80);
static_assert(offsetof(MeshDraw, scale) == 12);
static_assert(offsetof(MeshDraw, rotation) == 16);
static_assert(offsetof(MeshDraw, center) == 32);
static_assert(offsetof(MeshDraw, radius) == 44);
static_assert(offsetof(MeshDraw, meshlet_offset) == 48);
static_assert(offsetof(MeshDraw, meshlet_count) == 52);
static_assert(offsetof(MeshDraw, vertex_count) == 56);
static_assert(offsetof(MeshDraw, index_count) == 60);
static_assert(offsetof(MeshDraw, first_index) == 64);
static_assert(offsetof(MeshDraw, vertex_offset) == 68);
static_assert(offsetof(MeshDraw, material) == 72);
static_assert(offsetof(MeshDraw, zero) == 76);

static_assert(kMaxMeshDraws * sizeof(MeshDraw) == 327680);

static_assert(sizeof(MeshletTaskCommand) == 16);
static_assert(offsetof(MeshletTaskCommand, meshlet_offset) == 4);
static_assert(offsetof(MeshletTaskCommand, meshlet_count) == 8);
static_assert(offsetof(MeshletTaskCommand, zero) == 12);
static_assert(kMaxMeshletTaskCommands * sizeof(MeshletTaskCommand) == 2u << 20);

static_assert(sizeof(DrawCommandCounts) == 16);
static_assert(offsetof(DrawCommandCounts, slots_taken) == 8);
static_assert(offsetof(DrawCommandCounts, zero) == 12);

static_assert(sizeof(MeshTaskGroupCount) == 16);
static_assert(offsetof(MeshTaskGroupCount, y) == 4);
static_assert(offsetof(MeshTaskGroupCount, z) == 8);
static_assert(offsetof(MeshTaskGroupCount, task_count) == 12);

static_assert(sizeof(TracedSurface) == 8);
static_assert(offsetof(TracedSurface, material) == 4);

static_assert(sizeof(GpuDirectionalLight) == 32);
static_assert(offsetof(GpuDirectionalLight, intensity) == 12);
static_assert(offsetof(GpuDirectionalLight, direction) == 16);
static_assert(offsetof(GpuDirectionalLight, view_projection) == 28);

static_assert(sizeof(GpuPointLight) == 32);
static_assert(offsetof(GpuPointLight, intensity) == 12);
static_assert(offsetof(GpuPointLight, position) == 16);
static_assert(offsetof(GpuPointLight, range) == 28);

static_assert(sizeof(GpuSpotLight) == 64);
static_assert(offsetof(GpuSpotLight, intensity) == 12);
static_assert(offsetof(GpuSpotLight, position) == 16);
static_assert(offsetof(GpuSpotLight, range) == 28);
static_assert(offsetof(GpuSpotLight, direction) == 32);
static_assert(offsetof(GpuSpotLight, inner_cone_cos) == 44);
static_assert(offsetof(GpuSpotLight, outer_cone_cos) == 48);
static_assert(offsetof(GpuSpotLight, zero) == 52);

static_assert(sizeof(LightViewProj) == 128);
static_assert(offsetof(LightViewProj, proj) == 64);

static_assert(sizeof(PerFrameData) == 496);
static_assert(offsetof(PerFrameData, inv_view) == 64);
static_assert(offsetof(PerFrameData, proj) == 128);
static_assert(offsetof(PerFrameData, inv_viewProj) == 192);
static_assert(offsetof(PerFrameData, cull_view) == 256);
static_assert(offsetof(PerFrameData, cull_proj) == 320);
static_assert(offsetof(PerFrameData, P00) == 384);
static_assert(offsetof(PerFrameData, P11) == 388);
static_assert(offsetof(PerFrameData, znear) == 392);
static_assert(offsetof(PerFrameData, zfar) == 396);
static_assert(offsetof(PerFrameData, frustum) == 400);

}  // namespace velmora::foundation
