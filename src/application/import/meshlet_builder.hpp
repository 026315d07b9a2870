// MeshletBuilder: the meshlets of one surface.
#pragma once

#include <meshoptimizer.h>

#include <cstdint>
#include <vector>

#include "foundation/gpu_records.hpp"

namespace velmora::application {

// The meshlets of one surface, ready to append: vertex indices local to the
// surface, triangle bytes local to each meshlet (each block padded to 4 bytes),
// and one record per meshlet whose offsets already count what the store held.
struct MeshletData {
  std::vector<std::uint32_t> vertex_indices;
  std::vector<std::uint8_t> triangles;
  std::vector<foundation::Meshlet> meshlets;
};

// meshoptimizer's meshlet descriptions with their arrays, trimmed to what they use.
struct MeshletDescriptions {
  std::vector<meshopt_Meshlet> meshlets;
  std::vector<std::uint32_t> vertices;
  std::vector<std::uint8_t> triangles;
};

// Splits a triangle list into meshlets of at most 64 vertices and 64 triangles.
class MeshletBuilder {
 public:
  static constexpr std::size_t kMaxVertices = 64;
  static constexpr std::size_t kMaxTriangles = 64;
  static constexpr float kConeWeight = 0.5f;

  // `indices` are local to `positions`. The bases are the store's current lengths
  // of meshlet_vertex_indices and meshlet_triangle_indices (bytes).
  static MeshletData build_meshlets(const std::vector<foundation::GpuVertexPosition>& positions,
                                    const std::vector<std::uint32_t>& indices, std::uint32_t draw_index,
                                    std::uint32_t vertex_base, std::uint32_t triangle_base);

  static MeshletDescriptions build_meshlet_data(const std::vector<std::uint32_t>& indices,
                                                const std::vector<foundation::GpuVertexPosition>& positions);

  // Moves meshlets built with zero bases to where the store's arrays end: adds
  // the bases to their offsets (32-bit addition) and sets their draw index.
  static void rebase(MeshletData& data, std::uint32_t draw_index, std::uint32_t vertex_base,
                     std::uint32_t triangle_base);

  static std::vector<foundation::Meshlet> meshlet_bounds(const MeshletDescriptions& descriptions,
                                                         const std::vector<foundation::GpuVertexPosition>& positions,
                                                         std::uint32_t vertex_base, std::uint32_t triangle_base,
                                                         std::uint32_t draw_index);
};

}  // namespace velmora::application
