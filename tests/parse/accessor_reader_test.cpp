/*
 * Decodes glTF accessors from bytes laid out by hand and checks which assets validation refuses.
 * The helpers chain: bytes_of makes raw bytes, asset_with wraps them in a buffer and a view,
 * accessor describes elements in that view, and read_all gathers what iterate_accessor hands to
 * its callback. Sparse and range tests put reader and validator side by side, because what
 * validation refuses must also read as nothing. The last test leaves bytes aside and checks the
 * child lists of nodes.
 */
#include "application/gltf/accessor_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "application/gltf/gltf_validation.hpp"

namespace velmora {
namespace {

using application::GltfAsset;
using application::GltfError;
using application::iterate_accessor;

// An asset with one buffer holding `bytes` and one view over all of it.
GltfAsset asset_with(const std::vector<std::uint8_t>& bytes, std::size_t stride = 0) {
  GltfAsset asset;
  asset.model.buffers.resize(1);
  asset.model.buffers[0].data = bytes;
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteLength = bytes.size();
  // Zero means tightly packed, so the step from one element to the next is the element's own size.
  view.byteStride = stride;
  asset.model.bufferViews.push_back(view);
  return asset;
}

// A view of -1 leaves the accessor without a buffer view, so its elements start out as zeros.
tinygltf::Accessor accessor(int component_type, int type, std::size_t count, bool normalized = false,
                            std::size_t offset = 0, int view = 0) {
  tinygltf::Accessor a;
  a.bufferView = view;
  a.componentType = component_type;
  a.type = type;
  a.count = count;
  a.normalized = normalized;
  a.byteOffset = offset;
  return a;
}

// Copies the values as they lie in memory, so three floats become 12 bytes in the host's byte
// order.
template <typename T>
std::vector<std::uint8_t> bytes_of(std::initializer_list<T> values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// A refused accessor never reaches the callback, so an empty result means that nothing was read.
template <typename T>
std::vector<T> read_all(const GltfAsset& asset, std::size_t index = 0) {
  std::vector<T> out;
  iterate_accessor<T>(asset, index, [&](const T& v) { out.push_back(v); });
  return out;
}

struct ScalarCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  int component_type;
  bool normalized;
  std::vector<float> floats;
};

// Normalised integers are divided by their type's largest value, so 255 gives 1. For signed bytes
// 0x81 is -127 and gives -1, while 0x80 is -128 and would give about -1.008, so it is clamped to
// -1. A double too large for a float becomes infinity.
TEST(AccessorReaderTest, ConvertsEveryComponentTypeToFloat) {
  const std::vector<ScalarCase> cases = {
      {"float", bytes_of<float>({1.5f, -2.0f}), TINYGLTF_COMPONENT_TYPE_FLOAT, false, {1.5f, -2.0f}},
      {"double", bytes_of<double>({0.25, 1e300}), TINYGLTF_COMPONENT_TYPE_DOUBLE, false, {0.25f, INFINITY}},
      {"u8 normalised", {0, 255}, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, true, {0.0f, 1.0f}},
      {"s8 normalised", {0x81, 0x80}, TINYGLTF_COMPONENT_TYPE_BYTE, true, {-1.0f, -1.0f}},
      {"u16 normalised",
       bytes_of<std::uint16_t>({65535, 0}),
       TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
       true,
       {1.0f, 0.0f}},
      {"s16 normalised", bytes_of<std::int16_t>({32767, -32767}), TINYGLTF_COMPONENT_TYPE_SHORT, true, {1.0f, -1.0f}},
      {"u8 plain", {7, 200}, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, false, {7.0f, 200.0f}},
      {"s32 plain", bytes_of<std::int32_t>({-5, 9}), TINYGLTF_COMPONENT_TYPE_INT, false, {-5.0f, 9.0f}},
      {"u32 plain",
       bytes_of<std::uint32_t>({4000000000u, 1}),
       TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
       false,
       {4000000000.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    auto asset = asset_with(c.bytes);
    asset.model.accessors.push_back(accessor(c.component_type, TINYGLTF_TYPE_SCALAR, 2, c.normalized));
    EXPECT_EQ(read_all<float>(asset), c.floats) << c.name;
  }
}

// The float row holds 2.9 where the others hold 2: conversion to an index drops the fraction and
// does not round.
TEST(AccessorReaderTest, IndicesOfEveryWidthGiveTheSameValues) {
  for (const auto& [bytes, type] : std::vector<std::pair<std::vector<std::uint8_t>, int>>{
           {{0, 1, 2, 2}, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE},
           {bytes_of<std::uint16_t>({0, 1, 2, 2}), TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
           {bytes_of<std::uint32_t>({0, 1, 2, 2}), TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
           {bytes_of<float>({0.0f, 1.0f, 2.9f, 2.0f}), TINYGLTF_COMPONENT_TYPE_FLOAT}}) {
    auto asset = asset_with(bytes);
    asset.model.accessors.push_back(accessor(type, TINYGLTF_TYPE_SCALAR, 4));
    EXPECT_EQ(read_all<std::uint32_t>(asset), (std::vector<std::uint32_t>{0, 1, 2, 2})) << type;
  }
  // Floats saturate instead of an undefined conversion.
  auto asset = asset_with(bytes_of<float>({-3.0f, NAN, 1e20f}));
  asset.model.accessors.push_back(accessor(TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 3));
  // Negative numbers and NaN become 0, and 1e20 becomes the largest 32-bit value.
  EXPECT_EQ(read_all<std::uint32_t>(asset), (std::vector<std::uint32_t>{0, 0, 4294967295u}));
}

// The second element starts at byte 20, so its uv lies at 20 + 12 = 32 and ends at 40, exactly the
// buffer's size. Validation must count only the last element's own bytes after its start, not a
// whole further stride.
TEST(AccessorReaderTest, InterleavedViewsAreReadByStrideAndOffset) {
  // Two elements of (vec3 position, vec2 uv) in a 20-byte stride.
  auto asset = asset_with(bytes_of<float>({1, 2, 3, 10, 11, 4, 5, 6, 12, 13}), 20);
  asset.model.accessors.push_back(accessor(TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 2));
  asset.model.accessors.push_back(accessor(TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 2, false, 12));
  EXPECT_EQ(read_all<glm::vec3>(asset, 0), (std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(read_all<glm::vec2>(asset, 1), (std::vector<glm::vec2>{{10, 11}, {12, 13}}));
  EXPECT_EQ(validate_gltf(asset), GltfError::None);
}

// Asking for vec3 from a VEC4 accessor must not return the first three components; the element
// type has to match.
TEST(AccessorReaderTest, AMismatchedElementTypeYieldsNothing) {
  auto asset = asset_with(bytes_of<float>({1, 2, 3, 4}));
  asset.model.accessors.push_back(accessor(TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 1));
  EXPECT_TRUE(read_all<glm::vec3>(asset).empty());
  EXPECT_EQ(read_all<glm::vec4>(asset).size(), 1u);
}

TEST(AccessorReaderTest, SparseAccessorsSubstituteOverTheViewOrOverZeros) {
  // Base: 4 floats; sparse indices (u16) 1 and 3 at byte 16; values 7, 9 at byte 20.
  std::vector<std::uint8_t> bytes = bytes_of<float>({1, 2, 3, 4});
  const auto indices = bytes_of<std::uint16_t>({1, 3});
  const auto values = bytes_of<float>({7, 9});
  bytes.insert(bytes.end(), indices.begin(), indices.end());
  bytes.insert(bytes.end(), values.begin(), values.end());
  for (const bool with_view : {true, false}) {
    auto asset = asset_with(bytes);
    auto a = accessor(TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 4, false, 0, with_view ? 0 : -1);
    a.sparse.isSparse = true;
    a.sparse.count = 2;
    // The two initialisers order their fields differently: indices take the byte offset and then
    // the view, values take the view and then the byte offset.
    a.sparse.indices = {16, 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT};
    a.sparse.values = {0, 20};
    asset.model.accessors.push_back(a);
    const std::vector<float> expected = with_view ? std::vector<float>{1, 7, 3, 9} : std::vector<float>{0, 7, 0, 9};
    EXPECT_EQ(read_all<float>(asset), expected);
    EXPECT_EQ(validate_gltf(asset), GltfError::None);
    // A target outside the accessor fails validation and reads as nothing.
    asset.model.accessors[0].count = 3;
    // With a count of 3 the valid targets are 0 to 2, so the sparse index 3 points past the end.
    EXPECT_EQ(validate_gltf(asset), GltfError::InvalidAccessor);
    EXPECT_TRUE(read_all<float>(asset).empty());
  }
}

TEST(AccessorReaderTest, RangesPastTheirViewOrBufferFailValidationAndReadNothing) {
  struct Case {
    const char* name;
    std::size_t count, offset, stride, view_offset, view_length;
    GltfError error;
  };
  // The buffer holds 16 bytes. Five floats need 20, four floats from byte 4 end at 20, and two
  // floats 16 bytes apart also end at 20. The huge count overflows when multiplied by its stride,
  // which is reported as an invalid accessor instead. A view offset of SIZE_MAX plus 16 would wrap
  // round to 15 and seem to fit, so the sum cannot be compared unchecked.
  const std::vector<Case> cases = {
      {"fits exactly", 4, 0, 0, 0, 16, GltfError::None},
      {"one element too many", 5, 0, 0, 0, 16, GltfError::ByteRangeOutOfBounds},
      {"offset pushes past", 4, 4, 0, 0, 16, GltfError::ByteRangeOutOfBounds},
      {"stride pushes past", 2, 0, 16, 0, 16, GltfError::ByteRangeOutOfBounds},
      {"huge count overflows", SIZE_MAX / 2, 0, 8, 0, 16, GltfError::InvalidAccessor},
      {"view past buffer", 1, 0, 0, 8, 16, GltfError::ByteRangeOutOfBounds},
      {"view offset overflows", 1, 0, 0, SIZE_MAX, 16, GltfError::ByteRangeOutOfBounds},
  };
  for (const auto& c : cases) {
    auto asset = asset_with(bytes_of<float>({1, 2, 3, 4}), c.stride);
    asset.model.bufferViews[0].byteOffset = c.view_offset;
    asset.model.bufferViews[0].byteLength = c.view_length;
    asset.model.accessors.push_back(
        accessor(TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, c.count, false, c.offset));
    EXPECT_EQ(validate_gltf(asset), c.error) << c.name;
    if (c.error != GltfError::None) {
      EXPECT_TRUE(read_all<float>(asset).empty()) << c.name;
    }
  }
}

TEST(AccessorReaderTest, NodeForestRejectsSecondParentsAndCycles) {
  using application::GltfNode;
  auto forest = [](std::vector<std::vector<std::size_t>> children) {
    std::vector<GltfNode> nodes(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) nodes[i].children = children[i];
    return application::validate_node_forest(nodes);
  };
  EXPECT_EQ(forest({{1, 2}, {}, {3}, {}}), GltfError::None);
  EXPECT_EQ(forest({{1}, {}, {1}}), GltfError::InvalidNodeHierarchy);
  // One parent naming the same child twice counts as a second parent.
  EXPECT_EQ(forest({{1, 1}, {}}), GltfError::InvalidNodeHierarchy);
  EXPECT_EQ(forest({{0}}), GltfError::InvalidNodeHierarchy);
  // Nodes 1 and 2 have exactly one parent each, so counting parents is not enough: the check must
  // also notice that no root leads to them.
  EXPECT_EQ(forest({{}, {2}, {1}}), GltfError::InvalidNodeHierarchy);
  EXPECT_EQ(forest({{5}}), GltfError::IndexOutOfRange);
}

}  // namespace
}  // namespace velmora
