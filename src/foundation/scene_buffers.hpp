#pragma once

// The blocks of GPU buffers in the scene store. The systems create the buffers
// when they are prepared; the render passes read them.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/allocated_resources.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/gpu_records.hpp"

namespace velmora::foundation {

struct MaterialBuffers {
  std::shared_ptr<BufferInstance> constant_buffer;
};

// Elements of each geometry array, from its start, whose copy into its buffer
// has been queued; what lies past them has yet to go up.
struct GeometryUploaded {
  uint64_t vertex_positions = 0;
  uint64_t vertex_data = 0;
  uint64_t indices = 0;
  uint64_t meshlets = 0;
  uint64_t meshlet_vertex_indices = 0;
  uint64_t meshlet_triangle_indices = 0;
};

struct MeshBuffers {
  std::shared_ptr<BufferInstance> index_buffer;
  std::shared_ptr<BufferInstance> vertex_position_buffer;
  std::shared_ptr<BufferInstance> vertex_data_buffer;
  std::shared_ptr<BufferInstance> meshlet_buffer;
  std::shared_ptr<BufferInstance> meshlet_vertices;
  std::shared_ptr<BufferInstance> meshlet_triangles;
  std::shared_ptr<BufferInstance> meshlet_task_commands_buffer;
  std::shared_ptr<BufferInstance> mesh_draw_buffer;
  std::shared_ptr<BufferInstance> draw_count_buffer;
  std::shared_ptr<BufferInstance> group_count_buffer;
  std::shared_ptr<BufferInstance> luminance_histogram_buffer;
  GeometryUploaded uploaded;
};

struct LightBuffers {
  std::shared_ptr<BufferInstance> dir_light_buffer;
  std::shared_ptr<BufferInstance> point_light_buffer;
  std::shared_ptr<BufferInstance> spot_light_buffer;
  std::shared_ptr<BufferInstance> view_proj_matrices;
};

struct PerFrameDataBuffers {
  PerFrameData data;
  bool freeze_frustum_cull = false;  // keeps the culling fields of `data` as they are
  std::shared_ptr<BufferInstance> uniform_buffer;
};

struct RayTracingBuffers {
  std::shared_ptr<BufferInstance> blas_buffer;
  std::vector<std::shared_ptr<AccelerationStructure>> blas;
  // "Traced Surface Storage Buffer": a TracedSurface record for each of `blas`.
  std::shared_ptr<BufferInstance> traced_surface_buffer;
};

}  // namespace velmora::foundation
