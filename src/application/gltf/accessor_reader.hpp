// Typed, bounds-checked reading of glTF accessors, sparse ones included.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <limits>
#include <vector>

#include "application/gltf/accessor_layout.hpp"
#include "application/gltf/gltf_asset.hpp"

namespace velmora::application {

// Element types an accessor can be read as, with the glTF element type each needs.
template <typename T>
struct AccessorElement;
template <>
struct AccessorElement<float> {
  static constexpr int type = TINYGLTF_TYPE_SCALAR;
  static constexpr int components = 1;
};
template <>
struct AccessorElement<std::uint32_t> {
  static constexpr int type = TINYGLTF_TYPE_SCALAR;
  static constexpr int components = 1;
};
template <>
struct AccessorElement<glm::vec2> {
  static constexpr int type = TINYGLTF_TYPE_VEC2;
  static constexpr int components = 2;
};
template <>
struct AccessorElement<glm::vec3> {
  static constexpr int type = TINYGLTF_TYPE_VEC3;
  static constexpr int components = 3;
};
template <>
struct AccessorElement<glm::vec4> {
  static constexpr int type = TINYGLTF_TYPE_VEC4;
  static constexpr int components = 4;
};

namespace accessor_detail {

template <typename C>
float to_float(C value, bool normalized) {
  if constexpr (std::is_floating_point_v<C>) {
    return saturate_to_float(value);
  } else if (normalized) {
    const double scaled = static_cast<double>(value) / static_cast<double>(std::numeric_limits<C>::max());
    return static_cast<float>(std::is_signed_v<C> ? std::max(scaled, -1.0) : scaled);
  } else {
    return static_cast<float>(value);
  }
}

template <typename C>
std::uint32_t to_u32(C value) {
  if constexpr (std::is_floating_point_v<C>) {
    if (!(value > 0)) return 0;  // also NaN
    if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
  } else {
    return static_cast<std::uint32_t>(value);  // modular, as a C cast
  }
}

template <typename T>
auto& component(T& element, int index) {
  if constexpr (AccessorElement<T>::components == 1) {
    (void)index;
    return element;
  } else {
    return element[index];
  }
}

template <typename T, typename C>
T convert_element(const std::uint8_t* bytes, bool normalized) {
  T element(0);
  for (int c = 0; c < AccessorElement<T>::components; ++c) {
    C value;
    std::memcpy(&value, bytes + c * sizeof(C), sizeof(C));
    if constexpr (std::is_same_v<T, std::uint32_t>) {
      component(element, c) = to_u32(value);
    } else {
      component(element, c) = to_float(value, normalized);
    }
  }
  return element;
}

// Calls f(C{}) with the C++ type of a glTF component type; false when unknown.
template <typename F>
bool with_component_type(int component_type, F&& f) {
  switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: f(std::int8_t{}); return true;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: f(std::uint8_t{}); return true;
    case TINYGLTF_COMPONENT_TYPE_SHORT: f(std::int16_t{}); return true;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: f(std::uint16_t{}); return true;
    case TINYGLTF_COMPONENT_TYPE_INT: f(std::int32_t{}); return true;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: f(std::uint32_t{}); return true;
    case TINYGLTF_COMPONENT_TYPE_FLOAT: f(float{}); return true;
    case TINYGLTF_COMPONENT_TYPE_DOUBLE: f(double{}); return true;
    default: return false;
  }
}

// Calls f(index, element) for every element of a range of one component type.
template <typename T, typename F>
bool for_each_element(const ElementRange& range, int component_type, bool normalized, F& f) {
  return with_component_type(component_type, [&]<typename C>(C) {
    for (std::size_t i = 0; i < range.count; ++i) {
      f(i, convert_element<T, C>(range.data + i * range.stride, normalized));
    }
  });
}

// The sparse substitutions of an accessor, applied to its dense elements.
template <typename T>
bool apply_sparse(const tinygltf::Model& model, const tinygltf::Accessor& accessor, std::vector<T>& elements) {
  const auto& sparse = accessor.sparse;
  if (sparse.count < 0 || sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0) return false;
  const auto count = static_cast<std::size_t>(sparse.count);
  const std::size_t index_size = component_size(sparse.indices.componentType);
  const auto indices = locate_elements(model, sparse.indices.bufferView,
                                       static_cast<std::size_t>(sparse.indices.byteOffset), count, index_size,
                                       /*use_view_stride=*/false);
  const auto values =
      locate_elements(model, sparse.values.bufferView, static_cast<std::size_t>(sparse.values.byteOffset), count,
                      element_size(accessor.componentType, accessor.type), /*use_view_stride=*/false);
  if (!indices || !values) return false;
  std::vector<std::uint32_t> targets(count);
  auto keep_index = [&](std::size_t i, std::uint32_t target) { targets[i] = target; };
  if (sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
      sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_DOUBLE ||
      !for_each_element<std::uint32_t>(*indices, sparse.indices.componentType, false, keep_index)) {
    return false;
  }
  bool in_range = true;
  auto substitute = [&](std::size_t i, const T& value) {
    if (targets[i] < elements.size()) {
      elements[targets[i]] = value;
    } else {
      in_range = false;
    }
  };
  return for_each_element<T>(*values, accessor.componentType, accessor.normalized, substitute) && in_range;
}

}  // namespace accessor_detail

// Calls f(element) for every element of accessor `index`, in order, converted to
// T: normalised integers map to [0, 1] or [-1, 1], other integers and doubles
// convert by value (to u32 saturating), an accessor without a buffer view reads as
// zeros, and sparse substitutions are applied. An accessor whose element type is
// not T's, or whose data does not lie inside its buffer, yields nothing.
// Returns the number of elements given.
template <typename T, typename F>
std::size_t iterate_accessor(const GltfAsset& asset, std::size_t index, F&& f) {
  const tinygltf::Model& model = asset.model;
  if (index >= model.accessors.size()) return 0;
  const tinygltf::Accessor& accessor = model.accessors[index];
  if (accessor.type != AccessorElement<T>::type) return 0;
  const std::size_t size = element_size(accessor.componentType, accessor.type);
  if (size == 0) return 0;

  std::optional<ElementRange> dense;
  if (accessor.bufferView >= 0) {
    dense = locate_elements(model, accessor.bufferView, accessor.byteOffset, accessor.count, size,
                            /*use_view_stride=*/true);
    if (!dense) return 0;
  }
  if (!accessor.sparse.isSparse && dense) {
    auto give = [&](std::size_t, const T& element) { f(element); };
    return accessor_detail::for_each_element<T>(*dense, accessor.componentType, accessor.normalized, give)
               ? accessor.count
               : 0;
  }

  std::vector<T> elements(accessor.count, T(0));
  if (dense) {
    auto keep = [&](std::size_t i, const T& element) { elements[i] = element; };
    accessor_detail::for_each_element<T>(*dense, accessor.componentType, accessor.normalized, keep);
  }
  if (accessor.sparse.isSparse && !accessor_detail::apply_sparse(model, accessor, elements)) return 0;
  for (const T& element : elements) f(element);
  return elements.size();
}

}  // namespace velmora::application
