// Reading the scene store's host-visible buffers back, to compare them with
// the arrays they were filled from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/repository.hpp"

namespace velmora::testing {

// The first `size` bytes of a buffer, read through a mapping of its memory
// (the software device has host-visible memory only).
std::vector<std::byte> read_mapped(foundation::IGpu& gpu, const foundation::BufferInstance& buffer, size_t size);

// Bytes of an array of records, padded with zeros to `size` when asked.
template <typename T>
std::vector<std::byte> bytes_of(const std::vector<T>& records, size_t size = 0) {
  std::vector<std::byte> bytes(std::max(size, records.size() * sizeof(T)));
  if (!records.empty()) std::memcpy(bytes.data(), records.data(), records.size() * sizeof(T));
  return bytes;
}

// Each of the six geometry buffers starts with the bytes of its array.
void expect_geometry_buffers_hold_the_arrays(foundation::IGpu& gpu, const foundation::Repository& repository);

}  // namespace velmora::testing
