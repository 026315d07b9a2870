// GltfError: why a glTF file could not be read.
#pragma once

#include <cstdint>

namespace velmora::application {

// Why a glTF file could not be read. The number is what "Failed to load glTF: {}"
// prints, so the values are fixed: append new codes, never renumber.
enum class GltfError : std::uint32_t {
  None = 0,
  FileNotReadable = 1,           // the file itself could not be opened or read
  InvalidJson = 2,               // not JSON, not an object, or nested too deeply
  InvalidGlb = 3,                // bad magic, version, length or chunk layout
  UnknownRequiredExtension = 4,  // extensionsRequired names one we do not enable
  InvalidGltf = 5,               // the parser rejected the document
  InvalidUri = 6,                // absolute path, foreign scheme or escaping URI
  MissingExternalBuffer = 7,     // a buffer's bytes could not be loaded
  IndexOutOfRange = 8,           // an index names an object the file does not hold
  InvalidNodeHierarchy = 9,      // a node with two parents, or a cycle
  ByteRangeOutOfBounds = 10,     // a view past its buffer or an accessor past its view
  InvalidAccessor = 11,          // unknown component type or element type, bad sparse data
  InvalidTransform = 12,         // node translation, rotation, scale or matrix of the wrong length
  AccessorTooLarge = 13,         // elements without a buffer view outgrowing the file
  NonFinitePosition = 14,        // a vertex position that is NaN or infinite
  UnsupportedVersion = 15,       // asset.minVersion asks for a glTF later than 2.0
};

constexpr std::uint32_t error_code(GltfError error) { return static_cast<std::uint32_t>(error); }

}  // namespace velmora::application
