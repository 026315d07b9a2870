// AssetLoader: imports a glTF file into the scene store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "application/gltf/gltf_asset.hpp"
#include "application/import/import_vertex.hpp"
#include "application/import/mesh_builder.hpp"
#include "application/import/node_placement.hpp"
#include "foundation/entity.hpp"
#include "foundation/material.hpp"
#include "foundation/mesh.hpp"
#include "foundation/non_copyable.hpp"

namespace velmora::foundation {
class IResourceAllocator;
class ImageInstance;
struct Repository;
}  // namespace velmora::foundation

namespace velmora::application {

class ComponentFactory;

// The direction a light at this rotation shines along: -z turned by the rotation.
glm::vec3 light_forward_direction(const glm::quat& rotation);

// Imports glTF files into the scene store. Every import only adds: its nodes
// become the entities after the existing ones, and its mesh and material
// indices are shifted by what the store held before. A file that fails to parse
// or validate, or whose geometry cannot be staged, leaves the store exactly as it was.
class AssetLoader : foundation::NonCopyable<AssetLoader> {
 public:
  AssetLoader() = default;
  void init(foundation::IResourceAllocator* resource_allocator, foundation::Repository* repository,
            ComponentFactory* component_factory);

  void load_gltf(const std::filesystem::path& path);

  // How many threads prepare a file's primitives: 0 (the default) one per
  // core, 1 all of them on the calling thread. The store ends the same either way.
  void set_thread_count(unsigned count) { thread_count_ = count; }
  unsigned thread_count() const { return thread_count_; }

  // Whether the file's materials fit beside the store's in the 256 records of
  // the material buffer; prints why not. An import that does not fit is refused
  // before it changes the store.
  static bool materials_fit(const foundation::Repository& repository, std::size_t file_material_count,
                            const std::filesystem::path& path);

  // Parses and validates; prints why and gives nothing on failure.
  static std::optional<GltfAsset> parse_gltf(const std::filesystem::path& path);

  // The maps of the node placements, carried in the meshes' vertices: each
  // file mesh takes that of the first node that draws it, and a node that
  // draws it with another map gets a copy of its own. Copies follow the file's
  // meshes in the store, one per distinct mesh and map.
  struct MappedMesh {
    std::size_t mesh;
    std::optional<glm::mat3> map;
  };
  struct MeshCopies {
    std::vector<std::optional<glm::mat3>> own;  // per file mesh
    std::vector<MappedMesh> copies;
    std::vector<std::size_t> of_node;  // per node: index among the file's meshes and then the copies
  };
  static MeshCopies mesh_copies(const GltfAsset& asset, const std::vector<NodePlacement>& placements);

  void import_nodes(const GltfAsset& asset, const std::vector<NodePlacement>& placements, const MeshCopies& copies);
  void create_node_entities(const GltfAsset& asset, const std::vector<NodePlacement>& placements,
                            const MeshCopies& copies, std::uint64_t mesh_offset, ComponentFactory& factory);
  static void link_node_hierarchy(std::vector<GltfNode> nodes, foundation::Entity entity_offset,
                                  foundation::Repository& repository);

  // Every primitive of the file, in mesh then primitive order, then those of
  // the meshes' mapped copies, read and made ready on the loader's threads; empty
  // where a primitive gives no surface. Changes nothing in the store; an
  // exception from any primitive is rethrown once every thread has stopped.
  std::vector<std::optional<PreparedSurface>> prepare_primitives(const GltfAsset& asset,
                                                                 const MeshCopies& copies) const;
  // One mesh per glTF mesh, then one per mapped copy, their surfaces appended
  // in that order from `primitives` (as prepare_primitives gives them).
  void import_meshes(const GltfAsset& asset, std::uint64_t material_offset, const MeshCopies& copies,
                     std::vector<std::optional<PreparedSurface>> primitives);
  // The geometry of every prepared primitive appended to the store's arrays,
  // giving its surface (material 0), or nothing where it gave none.
  std::vector<std::optional<foundation::MeshSurface>> append_geometry(
      std::vector<std::optional<PreparedSurface>> primitives);
  // The meshes of import_meshes from appended surfaces, each given its primitive's material.
  void create_meshes(const GltfAsset& asset, std::uint64_t material_offset, const MeshCopies& copies,
                     std::vector<std::optional<foundation::MeshSurface>> surfaces);

  // The file's animations as animation components: one per animated node and
  // animation, in channel order, with the node's translation, rotation and
  // scale keys. Times come from each sampler's input, values from its output
  // (the middle of each cubic-spline triple, the outer two its tangents),
  // rotations normalised; every key
  // carries the sampler's interpolation code (0 linear, 1 cubic spline, 2
  // step). Node i animates entity (entity_offset + i); its translation and
  // rotation keys go through its placement, as its rest transform did.
  // Morph-target weights are not imported; a channel naming no sampler, node
  // or accessor of the file is skipped.
  void import_animations(const GltfAsset& asset, foundation::Entity entity_offset,
                         const std::vector<NodePlacement>& placements);

  // One primitive's geometry read, optimised, packed and split into meshlets,
  // apart from the store; strips and fans arrive as the triangle lists they
  // describe. Nothing for a primitive without POSITION or without a whole
  // triangle, nor for points and lines. A primitive without NORMAL gets flat
  // normals, each triangle its own vertices. With a map, the vertices are
  // moved by it first.
  static std::optional<PreparedSurface> prepare_primitive(const GltfAsset& asset, const tinygltf::Primitive& primitive,
                                                          const std::optional<glm::mat3>& map = std::nullopt);
  // Without an index accessor the vertices are taken in order, 0 to count - 1.
  static std::vector<std::uint32_t> load_primitive_indices(const GltfAsset& asset,
                                                           const tinygltf::Primitive& primitive);
  static std::vector<Vertex> load_primitive_vertices(const GltfAsset& asset, const tinygltf::Primitive& primitive);

  // One texture per glTF image, in file order; an image that cannot be had
  // takes the error checkerboard's place, so later indices stay aligned. Images
  // the file's materials read as base colour or emissive are sRGB, the others
  // linear; one read both ways also gets a linear copy, after the file's
  // images, which the material import binds to its reads as values.
  void import_textures(const GltfAsset& asset);

  // One material per call, appended dirty; glTF image j is texture
  // (texture_offset + j), or for the metallic-roughness, normal and occlusion
  // slots its linear copy from the last texture import. A texture reference
  // that does not resolve (bad texture, image or sampler index, no image) keeps
  // the slot's default image, flag and index; a texture without a sampler is valid.
  void import_material(const GltfAsset& asset, std::uint64_t texture_offset, const tinygltf::Material& material);
  void import_emissive(const GltfAsset& asset, std::uint64_t texture_offset, const tinygltf::Material& material,
                       foundation::MaterialConfig& config);
  // Returns the new material's index; an empty name becomes "material_" + index.
  std::size_t create_material(const foundation::MaterialConfig& config, std::string name);

  // Gives every entity whose mesh has a surface with one of the four collider
  // material names its collider (the first such surface decides).
  void add_colliders();

 private:
  // append_geometry, then the upload of what it appended is queued. When
  // staging cannot be had the arrays are cut back to where they were, the file
  // is refused with the reason and nothing is given.
  std::optional<std::vector<std::optional<foundation::MeshSurface>>> add_geometry(
      std::vector<std::optional<PreparedSurface>> primitives, const std::filesystem::path& path);

  struct TextureImages {
    std::shared_ptr<foundation::ImageInstance> image;
    std::shared_ptr<foundation::ImageInstance> linear_copy;
  };
  // glTF image `index`, sRGB for `colour`, with a linear copy from the same
  // decode when asked; null where it cannot be had, which is reported once,
  // naming the image by its index and its URI or buffer view.
  TextureImages load_image(const GltfAsset& asset, std::size_t index, bool colour, bool linear_copy) const;
  // Appends the image, or the error checkerboard in its place; gives its texture index.
  std::size_t add_texture(const GltfImage& image, std::shared_ptr<foundation::ImageInstance> instance);

  foundation::IResourceAllocator* resource_allocator_ = nullptr;  // for the geometry and texture uploads
  foundation::Repository* repository_ = nullptr;
  ComponentFactory* component_factory_ = nullptr;
  unsigned thread_count_ = 0;  // 0: one per core
  // Of the last texture import: the texture index of each linear copy, by glTF image.
  std::unordered_map<std::size_t, std::size_t> linear_copies_;
};

}  // namespace velmora::application
