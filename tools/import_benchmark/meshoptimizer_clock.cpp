// Timed stand-ins for the meshoptimizer functions the import calls, each passing
// its call on to the library (linked with --wrap=<name> for every one of them).
#include "meshoptimizer_clock.hpp"

#include <meshoptimizer.h>

#include <atomic>

namespace velmora::benchmark {
namespace {

// Shared by all threads that call a wrapped function, hence atomic: concurrent additions must not
// overwrite each other. Two threads that each spend 5 ms at the same moment add 10 ms, so the sum
// can exceed the wall time.
std::atomic<std::int64_t> elapsed_ns{0};
std::atomic<std::uint64_t> call_count{0};

// Runs `call` and adds its duration and one call to the totals. The result type is deduced, so the
// same template serves wrappers that return a value and those that return nothing.
template <typename F>
auto timed(F&& call) {
  // The measuring sits in a destructor because that runs after the return expression has been
  // evaluated. A result can thus be passed straight on without being stored, and a call left by an
  // exception would be counted too.
  struct Stopwatch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Stopwatch() {
      // The clock is read before the totals are touched, so the cost of the atomic additions stays
      // out of the measured span.
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
      // Relaxed order is enough, since each total is an independent sum and no other data is
      // published through it.
      elapsed_ns.fetch_add(ns.count(), std::memory_order_relaxed);
      call_count.fetch_add(1, std::memory_order_relaxed);
    }
  } stopwatch;
  return call();
}

}  // namespace

// The two totals are loaded one after the other, not as one snapshot. Read them once the timed
// work has finished, as time_import does after its last step; otherwise a call may end between the
// loads and show in only one figure.
MeshoptimizerClock MeshoptimizerClock::read() {
  return {std::chrono::nanoseconds(elapsed_ns.load()), call_count.load()};
}

// Call this while no wrapped call is running. One that began earlier would still add its whole
// duration after the totals were cleared.
void MeshoptimizerClock::reset() {
  elapsed_ns = 0;
  call_count = 0;
}

}  // namespace velmora::benchmark

using velmora::benchmark::timed;

// The library's own entry points, which the linker names __real_<name>.
extern "C" {
// These declarations must match the library's signatures by hand: C linkage puts no parameter
// types into the symbol name, so the linker cannot notice a difference.
size_t __real_meshopt_generateVertexRemap(unsigned int*, const unsigned int*, size_t, const void*, size_t, size_t);
void __real_meshopt_remapVertexBuffer(void*, const void*, size_t, size_t, const unsigned int*);
void __real_meshopt_remapIndexBuffer(unsigned int*, const unsigned int*, size_t, const unsigned int*);
void __real_meshopt_optimizeVertexCache(unsigned int*, const unsigned int*, size_t, size_t);
void __real_meshopt_optimizeOverdraw(unsigned int*, const unsigned int*, size_t, const float*, size_t, size_t, float);
size_t __real_meshopt_optimizeVertexFetch(void*, unsigned int*, size_t, const void*, size_t, size_t);
size_t __real_meshopt_buildMeshletsBound(size_t, size_t, size_t);
size_t __real_meshopt_buildMeshlets(meshopt_Meshlet*, unsigned int*, unsigned char*, const unsigned int*, size_t,
                                    const float*, size_t, size_t, size_t, size_t, float);
meshopt_Bounds __real_meshopt_computeMeshletBounds(const unsigned int*, const unsigned char*, size_t, const float*,
                                                   size_t, size_t);

// With --wrap, the linker sends outside references to the plain name here and resolves the __real_
// name to the library. The wrapper must therefore call __real_; the plain name would lead back to
// this function and never end. The lambda captures by reference, which is fine because it runs
// before the wrapper returns.
size_t __wrap_meshopt_generateVertexRemap(unsigned int* destination, const unsigned int* indices, size_t index_count,
                                          const void* vertices, size_t vertex_count, size_t vertex_size) {
  return timed([&] {
    return __real_meshopt_generateVertexRemap(destination, indices, index_count, vertices, vertex_count, vertex_size);
  });
}

// Nothing is returned, so `timed` deduces void and the call matters only for its effect on
// `destination`.
void __wrap_meshopt_remapVertexBuffer(void* destination, const void* vertices, size_t vertex_count, size_t vertex_size,
                                      const unsigned int* remap) {
  timed([&] { __real_meshopt_remapVertexBuffer(destination, vertices, vertex_count, vertex_size, remap); });
}

void __wrap_meshopt_remapIndexBuffer(unsigned int* destination, const unsigned int* indices, size_t index_count,
                                     const unsigned int* remap) {
  timed([&] { __real_meshopt_remapIndexBuffer(destination, indices, index_count, remap); });
}

void __wrap_meshopt_optimizeVertexCache(unsigned int* destination, const unsigned int* indices, size_t index_count,
                                        size_t vertex_count) {
  timed([&] { __real_meshopt_optimizeVertexCache(destination, indices, index_count, vertex_count); });
}

// Positions, stride and threshold go on unchanged, so timing does not alter the triangle order the
// library produces.
void __wrap_meshopt_optimizeOverdraw(unsigned int* destination, const unsigned int* indices, size_t index_count,
                                     const float* positions, size_t vertex_count, size_t stride, float threshold) {
  timed([&] {
    __real_meshopt_optimizeOverdraw(destination, indices, index_count, positions, vertex_count, stride, threshold);
  });
}

// The library's vertex count must reach the caller, so both the lambda and the wrapper return it.
size_t __wrap_meshopt_optimizeVertexFetch(void* destination, unsigned int* indices, size_t index_count,
                                          const void* vertices, size_t vertex_count, size_t vertex_size) {
  return timed([&] {
    return __real_meshopt_optimizeVertexFetch(destination, indices, index_count, vertices, vertex_count, vertex_size);
  });
}

// This only computes a size, yet it adds one to the call count like the heavier functions; the
// count is of calls, not of meshes processed.
size_t __wrap_meshopt_buildMeshletsBound(size_t index_count, size_t max_vertices, size_t max_triangles) {
  return timed([&] { return __real_meshopt_buildMeshletsBound(index_count, max_vertices, max_triangles); });
}

// One call covers the whole index list handed in, however many meshlets come out, and counts once.
size_t __wrap_meshopt_buildMeshlets(meshopt_Meshlet* meshlets, unsigned int* meshlet_vertices,
                                    unsigned char* meshlet_triangles, const unsigned int* indices, size_t index_count,
                                    const float* positions, size_t vertex_count, size_t stride, size_t max_vertices,
                                    size_t max_triangles, float cone_weight) {
  return timed([&] {
    return __real_meshopt_buildMeshlets(meshlets, meshlet_vertices, meshlet_triangles, indices, index_count, positions,
                                        vertex_count, stride, max_vertices, max_triangles, cone_weight);
  });
}

// The bounds struct is returned by value through the lambda and `timed`. Each call costs two clock
// reads and two atomic additions, a larger share of the time here than in calls that process a
// whole mesh.
meshopt_Bounds __wrap_meshopt_computeMeshletBounds(const unsigned int* meshlet_vertices,
                                                   const unsigned char* meshlet_triangles, size_t triangle_count,
                                                   const float* positions, size_t vertex_count, size_t stride) {
  return timed([&] {
    return __real_meshopt_computeMeshletBounds(meshlet_vertices, meshlet_triangles, triangle_count, positions,
                                               vertex_count, stride);
  });
}
}
