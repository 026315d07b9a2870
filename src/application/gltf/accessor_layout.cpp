// Where an accessor's elements lie in its buffer view, and component conversion.
#include "application/gltf/accessor_layout.hpp"

namespace velmora::application {

std::size_t component_size(int component_type) {
  switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    case TINYGLTF_COMPONENT_TYPE_DOUBLE: return 8;
    default: return 0;
  }
}

std::size_t component_count(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

std::size_t element_size(int component_type, int type) {
  const std::size_t size = component_size(component_type);
  const std::size_t count = component_count(type);
  if (size == 0 || count == 0) return 0;
  // The matrices are square, so rows is also the number of columns; 0 means no padding is needed.
  // MAT4 is left out because its columns of 4 or 8 bytes already end on a 4-byte boundary.
  const std::size_t rows = type == TINYGLTF_TYPE_MAT2 ? 2 : type == TINYGLTF_TYPE_MAT3 ? 3 : 0;
  if (rows != 0 && size < 4) {
    // Rounds the column up to a multiple of 4: a MAT3 of bytes has 3-byte columns padded to 4, so
    // it takes 12 bytes rather than 9.
    const std::size_t column = (rows * size + 3) / 4 * 4;
    return column * rows;
  }
  return size * count;
}

std::optional<ElementRange> locate_elements(const tinygltf::Model& model, int view, std::size_t byte_offset,
                                            std::size_t count, std::size_t size, bool use_view_stride) {
  // A size of 0, as element_size gives for an unknown type, is refused here, which also keeps the
  // stride below from being 0.
  if (view < 0 || static_cast<std::size_t>(view) >= model.bufferViews.size() || size == 0) return std::nullopt;
  const tinygltf::BufferView& buffer_view = model.bufferViews[static_cast<std::size_t>(view)];
  if (buffer_view.buffer < 0 || static_cast<std::size_t>(buffer_view.buffer) >= model.buffers.size()) {
    return std::nullopt;
  }
  const auto& bytes = model.buffers[static_cast<std::size_t>(buffer_view.buffer)].data;
  // Compares by subtraction, since offset plus length could wrap around; the first test keeps the
  // subtraction itself from wrapping.
  if (buffer_view.byteOffset > bytes.size() || buffer_view.byteLength > bytes.size() - buffer_view.byteOffset) {
    return std::nullopt;
  }
  const std::size_t stride = use_view_stride && buffer_view.byteStride != 0 ? buffer_view.byteStride : size;
  if (byte_offset > buffer_view.byteLength) return std::nullopt;
  const std::size_t available = buffer_view.byteLength - byte_offset;
  // An empty range is valid but has no data pointer, and leaving here keeps count - 1 below from
  // wrapping.
  if (count == 0) return ElementRange{nullptr, stride, 0};
  // (count - 1) * stride + size <= available, without overflow.
  if (size > available || (count - 1) > (available - size) / stride) return std::nullopt;
  // With 60 bytes available, size 12 and stride 16, (60 - 12) / 16 = 3 allows up to four elements,
  // the last ending exactly at byte 60.
  const std::uint8_t* start = bytes.data() + buffer_view.byteOffset + byte_offset;
  return ElementRange{start, stride, count};
}

}  // namespace velmora::application
