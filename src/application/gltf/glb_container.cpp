// Splitting a ".glb" file into its JSON and binary chunks.
#include "application/gltf/glb_container.hpp"

#include <cstring>

namespace velmora::application {
namespace {

// Splits a binary glTF container into spans over the caller's bytes, copying nothing, so those
// bytes must outlive the result. is_glb tests the magic; read_glb_chunks then checks the header
// and steps from chunk to chunk by offset, keeping the JSON chunk and a BIN chunk directly after
// it and only bounds-checking the rest.
constexpr std::uint32_t kMagic = 0x46546C67;      // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;

// Does no bounds check: callers must know that four bytes exist at the offset. memcpy also allows
// unaligned offsets.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));  // the container is little-endian, as is the host
  return value;
}

}  // namespace

bool is_glb(std::span<const std::uint8_t> bytes) { return bytes.size() >= 4 && read_u32(bytes, 0) == kMagic; }

std::optional<GlbChunks> read_glb_chunks(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || !is_glb(bytes) || read_u32(bytes, 4) != 2) return std::nullopt;
  const std::size_t length = read_u32(bytes, 8);
  if (length > bytes.size() || length < kHeaderSize + kChunkHeaderSize) return std::nullopt;

  GlbChunks chunks{.container = bytes.first(length)};
  std::size_t offset = kHeaderSize;
  for (int index = 0; offset < length; ++index) {
    if (length - offset < kChunkHeaderSize) return std::nullopt;
    const std::size_t chunk_length = read_u32(bytes, offset);
    const std::uint32_t chunk_type = read_u32(bytes, offset + 4);
    const std::size_t payload = offset + kChunkHeaderSize;
    // Compared with the bytes left rather than by adding: with length 100 and payload 20, a chunk
    // length of 81 fails.
    if (chunk_length > length - payload) return std::nullopt;
    const auto data = bytes.subspan(payload, chunk_length);
    if (index == 0) {
      if (chunk_type != kJsonChunk || chunk_length == 0) return std::nullopt;
      chunks.json = data;
    } else if (index == 1 && chunk_type == kBinChunk) {
      chunks.bin = data;
    }
    offset = payload + chunk_length;
  }
  return chunks;
}

}  // namespace velmora::application
