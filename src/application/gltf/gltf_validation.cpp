// The index, byte-range and node-forest checks of a parsed glTF file.
#include "application/gltf/gltf_validation.hpp"

#include <fmt/core.h>

#include <cmath>
#include <limits>

#include "application/gltf/accessor_reader.hpp"

namespace velmora::application {
namespace {

// -1 means absent where `optional`; anything else must name an element.
bool valid_index(int index, std::size_t size, bool optional = true) {
  // The early return settles -1 before the cast below, which would turn a negative index into a
  // huge unsigned one. With optional set to false, -1 is refused like an index past the end.
  if (index == -1) return optional;
  return index >= 0 && static_cast<std::size_t>(index) < size;
}

// An empty optional means absent and passes. With size 3, the indices 0 to 2 pass and 3 fails.
bool valid_index(const std::optional<std::size_t>& index, std::size_t size) { return !index || *index < size; }

// Runs first in validate_gltf, because the accessor checks locate their elements through these
// views and count on each view lying inside an existing buffer.
GltfError check_buffer_views(const tinygltf::Model& model) {
  for (const auto& view : model.bufferViews) {
    if (!valid_index(view.buffer, model.buffers.size(), /*optional=*/false)) return GltfError::IndexOutOfRange;
    const std::size_t size = model.buffers[static_cast<std::size_t>(view.buffer)].data.size();
    // The offset is compared first so that the subtraction cannot wrap. In a buffer of 100 bytes,
    // offset 90 with length 20 fails because 20 > 10; offset 120 fails on the first test, before
    // 100 - 120 would become a huge unsigned number.
    if (view.byteOffset > size || view.byteLength > size - view.byteOffset) return GltfError::ByteRangeOutOfBounds;
  }
  return GltfError::None;
}

// The bytes a file brings: itself and every buffer it loaded.
std::size_t bytes_of_file(const GltfAsset& asset) {
  std::size_t total = asset.file_size;
  for (const auto& buffer : asset.model.buffers) total += buffer.data.size();
  return total;
}

// Covers one accessor in three steps: its element type and count, the range or zero-fill it reads
// from, then its sparse overrides. The sentence in detail is written only for the two size
// problems that need numbers to be understood; other errors leave it as it was.
GltfError check_accessor(const GltfAsset& asset, std::size_t index, std::string& detail) {
  const tinygltf::Model& model = asset.model;
  const tinygltf::Accessor& accessor = model.accessors[index];
  const std::size_t size = element_size(accessor.componentType, accessor.type);
  // An element size of 0 marks a component and type pair that cannot be read. Refusing it here
  // also protects the division by size further down. The count must fit 32 bits.
  if (size == 0 || accessor.count > std::numeric_limits<std::uint32_t>::max()) return GltfError::InvalidAccessor;
  if (!valid_index(accessor.bufferView, model.bufferViews.size())) return GltfError::IndexOutOfRange;
  if (accessor.bufferView >= 0 &&
      !locate_elements(model, accessor.bufferView, accessor.byteOffset, accessor.count, size, true)) {
    const auto& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    detail = fmt::format("Accessor {} holds {} elements of {} bytes from byte {} of buffer view {}, past its {} bytes",
                         index, accessor.count, size, accessor.byteOffset, accessor.bufferView, view.byteLength);
    return GltfError::ByteRangeOutOfBounds;
  }
  // Checked before anything is reserved: the reader allocates the zeros.
  const std::size_t available = bytes_of_file(asset);
  // Dividing instead of multiplying count by size keeps a huge count from overflowing. With 1000
  // bytes available and elements of 12 bytes the limit is 1000 / 12 = 83, so 83 elements pass and
  // 84 fail.
  if (accessor.bufferView < 0 && accessor.count > available / size) {
    detail = fmt::format(
        "Accessor {} asks for {} elements of {} bytes without a buffer view, more than the {} bytes of the file "
        "and its buffers",
        index, accessor.count, size, available);
    return GltfError::AccessorTooLarge;
  }
  if (!accessor.sparse.isSparse) return GltfError::None;

  const auto& sparse = accessor.sparse;
  // Unlike the accessor's own view, both sparse views are mandatory, so -1 is refused here.
  if (!valid_index(sparse.indices.bufferView, model.bufferViews.size(), false) ||
      !valid_index(sparse.values.bufferView, model.bufferViews.size(), false)) {
    return GltfError::IndexOutOfRange;
  }
  const int index_type = sparse.indices.componentType;
  // The count is signed: testing for less than 1 first means the cast never sees a negative value.
  // There can be no more overrides than elements, and their positions must be stored in one of
  // three unsigned integer types.
  if (sparse.count < 1 || static_cast<std::size_t>(sparse.count) > accessor.count ||
      (index_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && index_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
       index_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
    return GltfError::InvalidAccessor;
  }
  // These offsets are signed as well, and a negative one must be turned away before the casts
  // below make it a large positive offset.
  if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0) return GltfError::ByteRangeOutOfBounds;
  const auto count = static_cast<std::size_t>(sparse.count);
  // Positions and replacement values are two separate runs of the same length but different
  // element size. Ten overrides of a 12-byte element with unsigned short positions need 20 bytes
  // of indices and 120 bytes of values.
  const auto indices =
      locate_elements(model, sparse.indices.bufferView, static_cast<std::size_t>(sparse.indices.byteOffset), count,
                      component_size(index_type), false);
  const auto values = locate_elements(model, sparse.values.bufferView,
                                      static_cast<std::size_t>(sparse.values.byteOffset), count, size, false);
  if (!indices || !values) return GltfError::ByteRangeOutOfBounds;
  bool in_range = true;
  // The callback returns nothing, so a bad target is remembered in the flag and later good ones
  // cannot reset it. An accessor of 100 elements accepts targets 0 to 99.
  auto check_target = [&](std::size_t, std::uint32_t target) { in_range = in_range && target < accessor.count; };
  accessor_detail::for_each_element<std::uint32_t>(*indices, index_type, false, check_target);
  return in_range ? GltfError::None : GltfError::InvalidAccessor;
}

// Reads accessor contents, not just their indices, so validate_gltf must have passed every
// accessor through check_accessor before calling this.
GltfError check_primitive(const GltfAsset& asset, const tinygltf::Primitive& primitive) {
  const tinygltf::Model& model = asset.model;
  for (const auto& [name, accessor] : primitive.attributes) {
    if (!valid_index(accessor, model.accessors.size(), false)) return GltfError::IndexOutOfRange;
  }
  // Each morph target is its own map from attribute name to accessor, and an entry that is present
  // must name a real accessor.
  for (const auto& target : primitive.targets) {
    for (const auto& [name, accessor] : target) {
      if (!valid_index(accessor, model.accessors.size(), false)) return GltfError::IndexOutOfRange;
    }
  }
  // Both may be -1: a primitive can be drawn without an index list and without a material.
  if (!valid_index(primitive.indices, model.accessors.size()) ||
      !valid_index(primitive.material, model.materials.size())) {
    return GltfError::IndexOutOfRange;
  }
  // The two checks below both rest on the position accessor: its values must be finite, and its
  // count is the number of vertices that indices may name.
  const auto position = primitive.attributes.find("POSITION");
  if (position == primitive.attributes.end()) return GltfError::None;
  // glTF forbids NaN and infinities; the meshlet bounds would abort on them.
  bool finite = true;
  iterate_accessor<glm::vec3>(asset, static_cast<std::size_t>(position->second), [&](const glm::vec3& p) {
    finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  });
  if (!finite) return GltfError::NonFinitePosition;
  // Index values must name vertices: the mesh optimiser trusts them.
  if (primitive.indices < 0) return GltfError::None;
  // The position count serves as the vertex count. With 24 positions, index 23 passes and 24 is
  // refused.
  const std::size_t vertex_count = model.accessors[static_cast<std::size_t>(position->second)].count;
  bool in_range = true;
  iterate_accessor<std::uint32_t>(asset, static_cast<std::size_t>(primitive.indices),
                                  [&](std::uint32_t index) { in_range = in_range && index < vertex_count; });
  return in_range ? GltfError::None : GltfError::IndexOutOfRange;
}

bool valid_texture(const tinygltf::Model& model, int index) { return valid_index(index, model.textures.size()); }

// Follows the chain of references one link at a time: material to texture, texture to image and
// sampler, image to buffer view. An unset link is -1 and passes.
GltfError check_materials_and_textures(const tinygltf::Model& model) {
  for (const auto& material : model.materials) {
    const auto& pbr = material.pbrMetallicRoughness;
    if (!valid_texture(model, pbr.baseColorTexture.index) ||
        !valid_texture(model, pbr.metallicRoughnessTexture.index) ||
        !valid_texture(model, material.normalTexture.index) || !valid_texture(model, material.occlusionTexture.index) ||
        !valid_texture(model, material.emissiveTexture.index)) {
      return GltfError::IndexOutOfRange;
    }
  }
  for (const auto& texture : model.textures) {
    if (!valid_index(texture.source, model.images.size()) || !valid_index(texture.sampler, model.samplers.size())) {
      return GltfError::IndexOutOfRange;
    }
  }
  for (const auto& image : model.images) {
    if (!valid_index(image.bufferView, model.bufferViews.size())) return GltfError::IndexOutOfRange;
  }
  return GltfError::None;
}

GltfError check_animations(const tinygltf::Model& model) {
  for (const auto& animation : model.animations) {
    for (const auto& channel : animation.channels) {
      // A channel's sampler is looked up in its own animation's list, not in the model's texture
      // samplers. It is mandatory, while the target node may be absent.
      if (!valid_index(channel.sampler, animation.samplers.size(), false) ||
          !valid_index(channel.target_node, model.nodes.size())) {
        return GltfError::IndexOutOfRange;
      }
    }
    for (const auto& sampler : animation.samplers) {
      if (!valid_index(sampler.input, model.accessors.size(), false) ||
          !valid_index(sampler.output, model.accessors.size(), false)) {
        return GltfError::IndexOutOfRange;
      }
    }
  }
  return GltfError::None;
}

}  // namespace

GltfError validate_node_forest(const std::vector<GltfNode>& nodes) {
  std::vector<int> parents(nodes.size(), 0);
  for (const auto& node : nodes) {
    for (const std::size_t child : node.children) {
      // The range test has to come before the parent count, which uses the child index to address
      // the vector.
      if (child >= nodes.size()) return GltfError::IndexOutOfRange;
      // A second mention fails at once, whether it comes from another node or from the same node
      // listing the child twice.
      if (++parents[child] > 1) return GltfError::InvalidNodeHierarchy;
    }
  }
  // With one parent at most, a node lies on a cycle exactly when no root reaches it.
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Nodes that nobody lists as a child are the roots, where the walk starts.
    if (parents[i] == 0) pending.push_back(i);
  }
  std::size_t reached = 0;
  // Each node has one parent at most, so it is pushed at most once and the loop ends. An explicit
  // stack keeps a very deep chain from exhausting the call stack.
  while (!pending.empty()) {
    const std::size_t node = pending.back();
    pending.pop_back();
    ++reached;
    pending.insert(pending.end(), nodes[node].children.begin(), nodes[node].children.end());
  }
  // Take four nodes where 0 lists 1, while 2 and 3 list each other. Only 0 is a root, the walk
  // reaches 2 of 4 nodes, and the result is InvalidNodeHierarchy. An empty list gives 0 == 0 and
  // passes.
  return reached == nodes.size() ? GltfError::None : GltfError::InvalidNodeHierarchy;
}

// The order matters: views before the accessors that lie in them, and accessors before the
// primitives whose values are read through them. The first error ends the run.
GltfError validate_gltf(const GltfAsset& asset, std::string* detail) {
  const tinygltf::Model& model = asset.model;
  if (const auto error = check_buffer_views(model); error != GltfError::None) return error;
  for (std::size_t i = 0; i < model.accessors.size(); ++i) {
    std::string why;
    if (const auto error = check_accessor(asset, i, why); error != GltfError::None) {
      // Written on any accessor failure, so a failure without a sentence of its own leaves the
      // caller's string empty.
      if (detail) *detail = std::move(why);
      return error;
    }
  }
  for (const auto& node : asset.nodes) {
    // Meshes are counted in the parsed model, but cameras and lights in the asset's own lists.
    if (!valid_index(node.mesh, model.meshes.size()) || !valid_index(node.camera, asset.cameras.size()) ||
        !valid_index(node.light, asset.lights.size())) {
      return GltfError::IndexOutOfRange;
    }
  }
  if (const auto error = validate_node_forest(asset.nodes); error != GltfError::None) return error;
  for (const auto& mesh : model.meshes) {
    for (const auto& primitive : mesh.primitives) {
      if (const auto error = check_primitive(asset, primitive); error != GltfError::None) return error;
    }
  }
  if (const auto error = check_materials_and_textures(model); error != GltfError::None) return error;
  return check_animations(model);
}

}  // namespace velmora::application
