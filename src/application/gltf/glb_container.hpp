// The chunks of a ".glb" container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velmora::application {

// The chunks of a ".glb" container, checked against the bytes that hold them.
struct GlbChunks {
  std::span<const std::uint8_t> container;  // the bytes the header's length covers
  std::span<const std::uint8_t> json;
  std::optional<std::span<const std::uint8_t>> bin;  // the chunk right after the JSON, if BIN
};

// True when the bytes start with the binary container's magic "glTF".
bool is_glb(std::span<const std::uint8_t> bytes);

// Checks the header (magic, version 2, a length no larger than the bytes) and walks
// every chunk: each header and each payload must lie inside the container, the
// first chunk must be a non-empty JSON chunk. Empty when any check fails.
std::optional<GlbChunks> read_glb_chunks(std::span<const std::uint8_t> bytes);

}  // namespace velmora::application
