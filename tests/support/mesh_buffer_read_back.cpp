/*
 * Copies buffer contents out through mapped memory and compares them byte for byte with the
 * repository's arrays. The sizes come from the arrays, so bytes past an array's end go unchecked.
 */
#include "support/mesh_buffer_read_back.hpp"

#include <gtest/gtest.h>

#include "foundation/vk_check.hpp"

namespace velmora::testing {

// Nothing here waits for the device: work that writes the buffer must have finished before the
// call.
std::vector<std::byte> read_mapped(foundation::IGpu& gpu, const foundation::BufferInstance& buffer, size_t size) {
  std::vector<std::byte> bytes(size);
  void* data = nullptr;
  foundation::vk_check(gpu.getAllocator()->map_memory(buffer.get_allocation(), &data), "map for read-back");
  std::memcpy(bytes.data(), data, size);
  gpu.getAllocator()->unmap_memory(buffer.get_allocation());
  return bytes;
}

void expect_geometry_buffers_hold_the_arrays(foundation::IGpu& gpu, const foundation::Repository& r) {
  const foundation::MeshBuffers& b = *r.mesh_buffers;
  const auto expect_holds = [&gpu](const foundation::BufferInstance& buffer, const auto& array, const char* name) {
    // sizeof does not evaluate array[0], so an empty array gives a size of 0 instead of an invalid
    // access.
    EXPECT_EQ(read_mapped(gpu, buffer, array.size() * sizeof(array[0])), bytes_of(array)) << name;
  };
  expect_holds(*b.vertex_position_buffer, r.vertex_positions, "vertex positions");
  expect_holds(*b.vertex_data_buffer, r.vertex_data, "vertex data");
  expect_holds(*b.index_buffer, r.indices, "indices");
  expect_holds(*b.meshlet_buffer, r.meshlets, "meshlets");
  expect_holds(*b.meshlet_vertices, r.meshlet_vertex_indices, "meshlet vertices");
  expect_holds(*b.meshlet_triangles, r.meshlet_triangle_indices, "meshlet triangles");
}

}  // namespace velmora::testing
