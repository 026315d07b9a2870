// The glTF import: nodes, hierarchy, lights, cameras, meshes and colliders.
#include "application/import/asset_loader.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <utility>

#include "application/gltf/accessor_reader.hpp"
#include "application/gltf/gltf_reader.hpp"
#include "application/import/camera_import.hpp"
#include "application/import/flat_normals.hpp"
#include "application/import/mesh_builder.hpp"
#include "application/import/mesh_map.hpp"
#include "application/import/meshlet_builder.hpp"
#include "application/import/node_placement.hpp"
#include "application/import/parallel_tasks.hpp"
#include "application/import/primitive_topology.hpp"
#include "application/scene/component_factory.hpp"
#include "application/scene/geometry_upload.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/presentation_lost.hpp"

namespace velmora::application {

using foundation::Entity;
using foundation::MeshSurface;
using foundation::Repository;

namespace {

// Spot lights without an outer cone angle get this one (close to, but not, pi / 4).
constexpr float kDefaultOuterConeAngle = 0.78525f;

// A surface whose material has exactly this name gives its entity a collider of the listed motion
// and shape; `add_colliders` does the matching.
struct ColliderRule {
  std::string_view material_name;
  std::uint32_t motion_type;  // 1 dynamic, 0 static
  std::uint32_t shape_type;   // 0 box, 1 sphere
};
// Each name occurs once, so the order of the rules does not matter.
constexpr ColliderRule kColliderRules[] = {{"DY_SP", 1, 1}, {"DY_BO", 1, 0}, {"ST_BO", 0, 0}, {"ST_SP", 0, 1}};

}  // namespace

// glTF lights shine along their node's local -z axis. The result is normalised again to remove any
// drift in the quaternion's length.
glm::vec3 light_forward_direction(const glm::quat& rotation) {
  return glm::normalize(rotation * glm::vec3(0.0f, 0.0f, -1.0f));
}

// Keeps the pointers without taking ownership, so the three objects must outlive their use here.
// The allocator may be null, in which case `add_geometry` skips the upload; the repository and the
// factory are used unchecked, so this has to run before `load_gltf`.
void AssetLoader::init(foundation::IResourceAllocator* resource_allocator, Repository* repository,
                       ComponentFactory* component_factory) {
  resource_allocator_ = resource_allocator;
  repository_ = repository;
  component_factory_ = component_factory;
}

// Imports one file in two stages. First comes what may fail: parsing, the material check,
// preparing the primitives and appending their geometry, and a return from this stage adds nothing
// to the store. Then nodes, meshes, textures, materials, animations and colliders are added, in an
// order in which the later steps find the earlier ones' results or offsets.
void AssetLoader::load_gltf(const std::filesystem::path& path) {
  fmt::print("Loading GLTF: {}\n", path.string());
  // Taken before any node is added: node n of the file becomes entity `entity_offset` + n, and the
  // animations find their targets by this rule.
  const auto entity_offset = static_cast<Entity>(repository_->node_components.size());
  std::optional<GltfAsset> asset = parse_gltf(path);
  if (!asset) return;
  // Refused before anything is added: the material buffer has room for 256.
  if (!materials_fit(*repository_, asset->model.materials.size(), path)) return;
  // Both offsets turn the file's indices into the store's and must be read before the file's
  // textures and materials go in. With 5 materials present, the file's material 2 becomes 7.
  const std::uint64_t texture_offset = repository_->textures.size();
  const std::uint64_t material_offset = repository_->materials.size();
  // Where every node goes, worked out once for the entities, their meshes and their keys.
  const std::vector<NodePlacement> placements = place_nodes(*asset);
  const MeshCopies copies = mesh_copies(*asset, placements);
  // The geometry is made ready before anything is added, so that a primitive
  // that fails leaves the store as it was; and it is staged for the device
  // before anything refers to it, so that staging that cannot be had does too.
  std::vector<std::optional<PreparedSurface>> primitives = prepare_primitives(*asset, copies);
  std::optional<std::vector<std::optional<MeshSurface>>> surfaces = add_geometry(std::move(primitives), path);
  if (!surfaces) return;
  // Has to come before `create_meshes`: it takes the current number of meshes as the offset for
  // the file's first mesh.
  import_nodes(*asset, placements, copies);
  create_meshes(*asset, material_offset, copies, std::move(*surfaces));
  import_textures(*asset);
  fmt::print("importing materials\n");
  for (const tinygltf::Material& material : asset->model.materials) import_material(*asset, texture_offset, material);
  import_animations(*asset, entity_offset, placements);
  // Comes last because it needs the mesh components, the meshes' bounds and the material names,
  // all added above.
  add_colliders();
}

// Prints the reason for a failure here, so that the caller only has to check whether an asset came
// back.
std::optional<GltfAsset> AssetLoader::parse_gltf(const std::filesystem::path& path) {
  GltfReadResult result = GltfReader::read(path);
  if (result.error == GltfError::FileNotReadable) {
    fmt::print("Failed to load file data from path: {}\n", path.string());
  } else if (result.error != GltfError::None) {
    fmt::print("Failed to load glTF: {}\n", error_code(result.error));
    if (!result.detail.empty()) fmt::print("{}\n", result.detail);
  }
  return std::move(result.asset);
}

// Decides which version of a mesh each node uses when nodes need different mesh maps. The first
// node to use a mesh gives the mesh itself its map, and each further distinct map gets one shared
// copy, numbered after the file's meshes. In a file with 4 meshes, three nodes using mesh 0 with
// maps A, B and B get the indices 0, 4 and 4. A mesh that no node uses keeps an empty map.
AssetLoader::MeshCopies AssetLoader::mesh_copies(const GltfAsset& asset, const std::vector<NodePlacement>& placements) {
  MeshCopies copies;
  copies.own.resize(asset.model.meshes.size());
  copies.of_node.resize(asset.nodes.size(), 0);
  std::vector<bool> claimed(asset.model.meshes.size(), false);
  for (std::size_t n = 0; n < asset.nodes.size(); ++n) {
    const std::optional<std::size_t> mesh = asset.nodes[n].mesh;
    // Nodes without a valid mesh keep index 0, which `create_node_entities` reads only for nodes
    // that have a mesh.
    if (!mesh || *mesh >= claimed.size()) continue;
    const std::optional<glm::mat3>& map = placements.at(n).mesh_map;
    copies.of_node[n] = *mesh;
    if (!claimed[*mesh]) {
      claimed[*mesh] = true;
      copies.own[*mesh] = map;
      continue;
    }
    // The same map as the mesh's own: the index set above already fits.
    if (copies.own[*mesh] == map) continue;
    const auto copy = std::find_if(copies.copies.begin(), copies.copies.end(),
                                   [&](const MappedMesh& c) { return c.mesh == *mesh && c.map == map; });
    // When no copy matches, `copy` is the end iterator and its distance is the index the new copy
    // is about to get. The index must therefore be worked out before push_back, which may
    // invalidate the iterator.
    copies.of_node[n] = copies.own.size() + static_cast<std::size_t>(copy - copies.copies.begin());
    if (copy == copies.copies.end()) copies.copies.push_back({*mesh, map});
  }
  return copies;
}

// Creates the entities first and links them afterwards, because a child can stand later in the
// file than its parent.
void AssetLoader::import_nodes(const GltfAsset& asset, const std::vector<NodePlacement>& placements,
                               const MeshCopies& copies) {
  // The meshes themselves do not exist yet; `create_meshes` later appends them from this index on.
  const std::uint64_t mesh_offset = repository_->meshes.size();
  const auto entity_offset = static_cast<Entity>(repository_->node_components.size());
  create_node_entities(asset, placements, copies, mesh_offset, *component_factory_);
  link_node_hierarchy(asset.nodes, entity_offset, *repository_);

  // Nodes nobody lists as a child (the file's roots, and nodes outside every
  // scene) hang under the scene root, after its existing children.
  auto& root = Repository::find_component(repository_->node_components, 0).value().get();
  // Linking has already set the parent of listed children, so only nodes still without one are
  // taken. Nodes of earlier imports have had a parent since then and are not added twice. Entity 0
  // is the root itself and must not become its own child.
  for (auto& [entity, node] : repository_->node_components) {
    if (entity != 0 && node.parent == foundation::no_entity) {
      root.children.push_back(entity);
      node.parent = 0;
    }
  }
}

void AssetLoader::create_node_entities(const GltfAsset& asset, const std::vector<NodePlacement>& placements,
                                       const MeshCopies& copies, std::uint64_t mesh_offset, ComponentFactory& factory) {
  // Converted once for the whole file, so that nodes sharing a camera index read the same entry.
  const std::vector<CameraProjection> cameras = import_cameras(asset.cameras);
  for (std::size_t n = 0; n < asset.nodes.size(); ++n) {
    const GltfNode& node = asset.nodes[n];
    // One uniform scale per entity; the rest of glTF's matrix is in the placement's mesh map.
    const NodePlacement& placement = placements.at(n);
    const glm::vec3 position = placement.position;
    const glm::quat rotation = placement.rotation;
    // Entities are created in the order of the file's nodes, and one for every node, even an empty
    // one; `link_node_hierarchy` and the animations count on this to find node n at the offset
    // plus n.
    const Entity entity = factory.create_entity(node.name, position, rotation, placement.scale).first;

    if (node.light) {
      const GltfLight& light = asset.lights.at(*node.light);
      // A light without a range passes -1, which cannot be mistaken for a real one, since glTF
      // ranges are above zero.
      const float range = light.range.value_or(-1.0f);
      switch (light.type) {
        case GltfLight::Type::Directional:
          // The direction comes from the placed rotation, not the file's own, so that the light
          // agrees with its entity.
          factory.create_directional_light(light.color, light.intensity, light_forward_direction(rotation), entity);
          break;
        case GltfLight::Type::Point:
          factory.create_point_light(light.color, light.intensity, position, range, entity);
          break;
        case GltfLight::Type::Spot: {
          // A missing inner angle counts as 0, and a negative one is raised to 0.
          const float inner = std::max(0.0f, light.inner_cone_angle.value_or(0.0f));
          const float outer = light.outer_cone_angle.value_or(kDefaultOuterConeAngle);
          if (inner > outer) fmt::print("Outer cone angle is less than inner cone angle\n");
          factory.create_spot_light(light.color, light.intensity, light_forward_direction(rotation), position, range,
                                    inner, outer, entity);
          break;
        }
      }
    }
    if (node.camera) {
      factory.add_camera_component(position, rotation, entity, cameras.at(*node.camera));
    }
    if (node.mesh) {
      // `of_node` counts within the file, so the offset is added to reach the store's mesh: index
      // 4 with 10 meshes already present gives 14.
      repository_->mesh_components.emplace(entity, foundation::MeshComponent{true, copies.of_node[n] + mesh_offset});
    }
  }
}

// Records each link in both directions, the child in its parent's list and the parent in the
// child. With an offset of 5, node 1 listing child 3 links entity 6 to entity 8. Every entity has
// to exist already, as value() throws on an empty result.
void AssetLoader::link_node_hierarchy(std::vector<GltfNode> nodes, Entity entity_offset, Repository& repository) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Entity parent = entity_offset + static_cast<Entity>(i);
    for (const std::size_t c : nodes[i].children) {
      const Entity child = entity_offset + static_cast<Entity>(c);
      Repository::find_component(repository.node_components, parent).value().get().children.push_back(child);
      Repository::find_component(repository.node_components, child).value().get().parent = parent;
    }
  }
}

namespace {

// Room for every prepared primitive at once, so that the store's arrays grow
// once per file rather than step by step with each primitive.
void reserve_geometry(const std::vector<std::optional<PreparedSurface>>& primitives, Repository& r) {
  std::size_t vertices = 0, indices = 0, meshlets = 0, meshlet_vertices = 0, triangles = 0, surfaces = 0;
  for (const auto& p : primitives) {
    // Primitives that could not be prepared are empty slots and take no room.
    if (!p) continue;
    vertices += p->positions.size();
    indices += p->indices.size();
    meshlets += p->meshlets.meshlets.size();
    meshlet_vertices += p->meshlets.vertex_indices.size();
    triangles += p->meshlets.triangles.size();
    ++surfaces;
  }
  // With 100 elements in a full array, adding 10 reserves 200, while adding 150 reserves 250.
  const auto grow = [](auto& array, std::size_t added) {
    // Past the capacity only: never below the doubling a single append would give.
    if (array.size() + added > array.capacity()) array.reserve(std::max(array.size() + added, 2 * array.size()));
  };
  // Positions and the remaining vertex data are separate arrays that grow by the same count.
  grow(r.vertex_positions, vertices);
  grow(r.vertex_data, vertices);
  grow(r.indices, indices);
  grow(r.meshlets, meshlets);
  grow(r.meshlet_vertex_indices, meshlet_vertices);
  grow(r.meshlet_triangle_indices, triangles);
  grow(r.surface_draws, surfaces);
}

// The lengths of the store's geometry arrays, to cut them back to.
struct GeometrySizes {
  std::size_t vertex_positions, vertex_data, indices, meshlets, meshlet_vertices, triangles, surfaces;

  // The values must follow the order of the fields: all have the same type, so a swapped pair
  // would compile and cut the wrong array.
  static GeometrySizes of(const Repository& r) {
    return {r.vertex_positions.size(),
            r.vertex_data.size(),
            r.indices.size(),
            r.meshlets.size(),
            r.meshlet_vertex_indices.size(),
            r.meshlet_triangle_indices.size(),
            r.surface_draws.size()};
  }
  // Each array goes back to its own recorded length, which also works when an append stopped
  // halfway and left them uneven. It is meant for arrays that have grown since `of`.
  void restore(Repository& r) const {
    r.vertex_positions.resize(vertex_positions);
    r.vertex_data.resize(vertex_data);
    r.indices.resize(indices);
    r.meshlets.resize(meshlets);
    r.meshlet_vertex_indices.resize(meshlet_vertices);
    r.meshlet_triangle_indices.resize(triangles);
    r.surface_draws.resize(surfaces);
  }
};

}  // namespace

// Lists the primitives of the file's meshes, then those of the mapped copies, and prepares them in
// parallel. The result keeps this order, with an empty slot for each primitive that gives no
// triangles; `create_meshes` walks the meshes in the same order to match them up.
std::vector<std::optional<PreparedSurface>> AssetLoader::prepare_primitives(const GltfAsset& asset,
                                                                            const MeshCopies& copies) const {
  std::vector<std::pair<const tinygltf::Primitive*, std::optional<glm::mat3>>> sources;
  for (std::size_t m = 0; m < asset.model.meshes.size(); ++m) {
    for (const tinygltf::Primitive& primitive : asset.model.meshes[m].primitives) {
      // Points into the asset, which therefore has to stay unchanged until the tasks are done.
      sources.emplace_back(&primitive, copies.own.at(m));
    }
  }
  for (const MappedMesh& copy : copies.copies) {
    for (const tinygltf::Primitive& primitive : asset.model.meshes.at(copy.mesh).primitives) {
      sources.emplace_back(&primitive, copy.map);
    }
  }
  // One task per primitive; each writes only its own slot, and no lock is held
  // while one runs.
  std::vector<std::optional<PreparedSurface>> prepared(sources.size());
  // The slots were allocated beforehand, so no task makes the vector grow while others write to
  // it. The tasks refer to locals of this method, so all of them must have ended before it
  // returns.
  run_parallel_tasks(sources.size(), thread_count_, [&](std::size_t i) {
    prepared[i] = prepare_primitive(asset, *sources[i].first, sources[i].second);
  });
  return prepared;
}

// Appends and creates in one step, without the upload and the rollback that `add_geometry`
// provides.
void AssetLoader::import_meshes(const GltfAsset& asset, std::uint64_t material_offset, const MeshCopies& copies,
                                std::vector<std::optional<PreparedSurface>> primitives) {
  create_meshes(asset, material_offset, copies, append_geometry(std::move(primitives)));
}

// Moves the prepared geometry into the store, one primitive after another. Returns one slot for
// each slot given, empty ones included, so that positions still match the primitives.
std::vector<std::optional<MeshSurface>> AssetLoader::append_geometry(
    std::vector<std::optional<PreparedSurface>> primitives) {
  reserve_geometry(primitives, *repository_);
  std::vector<std::optional<MeshSurface>> surfaces(primitives.size());
  for (std::size_t i = 0; i < primitives.size(); ++i) {
    if (primitives[i]) surfaces[i] = MeshBuilder::append_prepared(*primitives[i], *repository_);
    primitives[i].reset();  // appended: its copy is no longer needed
  }
  return surfaces;
}

// Appends the geometry and stages it for the device as one unit: on an exception the store's
// arrays are cut back to their former lengths. An empty outer result means that this failed; an
// empty inner one only means that a primitive was left out.
std::optional<std::vector<std::optional<MeshSurface>>> AssetLoader::add_geometry(
    std::vector<std::optional<PreparedSurface>> primitives, const std::filesystem::path& path) {
  // Must be read before `append_geometry`, or the rollback would keep the new data.
  const GeometrySizes before = GeometrySizes::of(*repository_);
  try {
    std::vector<std::optional<MeshSurface>> surfaces = append_geometry(std::move(primitives));
    // Without an allocator the geometry stays in the store only.
    if (resource_allocator_ != nullptr) upload_new_geometry(*resource_allocator_, *repository_);
    return surfaces;
  } catch (const graphics::PresentationLost&) {
    // Handlers are tried in order, so this one stands before the general one, which would print a
    // message and carry on.
    before.restore(*repository_);
    throw;  // the device is gone, not this file
  } catch (const std::exception& error) {
    before.restore(*repository_);
    fmt::print("Cannot import {}: {}\n", path.string(), error.what());
    return std::nullopt;
  }
}

// Groups the appended surfaces into meshes, first the file's own and then the mapped copies. That
// is the numbering `mesh_copies` gave the nodes, so neither the order nor the number of meshes may
// change here.
void AssetLoader::create_meshes(const GltfAsset& asset, std::uint64_t material_offset, const MeshCopies& copies,
                                std::vector<std::optional<MeshSurface>> appended) {
  fmt::print("importing meshes\n");
  std::vector<const tinygltf::Mesh*> meshes;
  for (const tinygltf::Mesh& mesh : asset.model.meshes) meshes.push_back(&mesh);
  // A copy takes its name and primitive list from the original mesh; only its geometry differs.
  for (const MappedMesh& copy : copies.copies) meshes.push_back(&asset.model.meshes.at(copy.mesh));
  std::size_t next = 0;
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    const tinygltf::Mesh& mesh = *meshes[m];
    std::vector<MeshSurface> surfaces;
    surfaces.reserve(mesh.primitives.size());
    bool left_out = false;
    for (const tinygltf::Primitive& primitive : mesh.primitives) {
      // `next` advances for empty slots too. If it did not, every surface after a skipped
      // primitive would go to the wrong mesh or material.
      if (std::optional<MeshSurface>& surface = appended.at(next++)) {
        // The file's materials are not in the store yet, so the index points at where they will be
        // added. A primitive without a material, -1 in tinygltf, uses the store's material 0.
        surface->material =
            primitive.material >= 0 ? static_cast<std::uint64_t>(primitive.material) + material_offset : 0;
        surfaces.push_back(*surface);
      }
      left_out = left_out || primitive_topology(primitive.mode) == PrimitiveTopology::NotTriangles;
    }
    // Called even when no surface is left, because a missing mesh would shift the index of every
    // later one.
    component_factory_->create_mesh(std::move(surfaces), mesh.name);
    // The meshlet pipeline draws triangles only. Said once per file mesh, not again for its mapped copies.
    if (left_out && m < asset.model.meshes.size()) {
      fmt::print("Mesh {} holds points or lines, which are not drawn: only its triangles are imported\n",
                 repository_->meshes.back().name);
    }
  }
}

// Turns one glTF primitive into a surface ready to append: indices first, then vertices, normals
// and the mesh map. It runs as a parallel task, so it works on local copies and leaves the store
// alone. An empty result means that there is nothing to draw.
std::optional<PreparedSurface> AssetLoader::prepare_primitive(const GltfAsset& asset,
                                                              const tinygltf::Primitive& primitive,
                                                              const std::optional<glm::mat3>& map) {
  if (primitive.attributes.find("POSITION") == primitive.attributes.end()) return std::nullopt;
  const PrimitiveTopology topology = primitive_topology(primitive.mode);
  if (topology == PrimitiveTopology::NotTriangles) return std::nullopt;
  // Strips and fans become the lists they describe before the optimisation.
  std::vector<std::uint32_t> indices = triangle_list(topology, load_primitive_indices(asset, primitive));
  // Also covers a strip or fan that yields no triangle.
  if (indices.empty()) return std::nullopt;
  std::vector<Vertex> vertices = load_primitive_vertices(asset, primitive);
  if (vertices.empty()) return std::nullopt;
  // glTF asks for flat normals where none are given. This comes before the mapping, so that the
  // new normals are mapped along with the positions.
  if (!primitive.attributes.contains("NORMAL")) split_flat_normals(vertices, indices);
  // An empty map means that the placement already says everything, and the vertices stay as read.
  if (map) apply_mesh_map(*map, vertices, indices);
  return MeshBuilder::prepare_surface(std::move(vertices), std::move(indices));
}

// Returns the primitive's indices as 32-bit values. A primitive without indices uses its vertices
// in order, so 6 positions give 0 to 5 and the later steps need not tell the two cases apart.
std::vector<std::uint32_t> AssetLoader::load_primitive_indices(const GltfAsset& asset,
                                                               const tinygltf::Primitive& primitive) {
  std::vector<std::uint32_t> indices;
  // tinygltf marks a missing index accessor with -1.
  if (primitive.indices < 0) {
    const auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end()) return indices;
    indices.resize(asset.model.accessors[static_cast<std::size_t>(position->second)].count);
    std::iota(indices.begin(), indices.end(), 0u);
    return indices;
  }
  const auto index = static_cast<std::size_t>(primitive.indices);
  indices.reserve(indices.size() + asset.model.accessors[index].count);
  iterate_accessor<std::uint32_t>(asset, index, [&](std::uint32_t value) { indices.push_back(value); });
  return indices;
}

// Builds the vertices from separate attribute accessors. The number of positions sets the number
// of vertices; an attribute that is missing, or shorter than that, leaves the remaining vertices
// with the field's initial value.
std::vector<Vertex> AssetLoader::load_primitive_vertices(const GltfAsset& asset, const tinygltf::Primitive& primitive) {
  std::vector<Vertex> vertices;
  const auto accessor_of = [&](const char* name) -> std::optional<std::size_t> {
    const auto found = primitive.attributes.find(name);
    if (found == primitive.attributes.end()) return std::nullopt;
    return static_cast<std::size_t>(found->second);
  };
  const auto position = accessor_of("POSITION");
  if (!position) return vertices;
  // Sized before reading, because the attributes are written into existing elements.
  vertices.resize(asset.model.accessors[*position].count);

  // Each attribute writes in place by index; surplus elements of a longer
  // (invalid) accessor are ignored.
  const auto read_into = [&]<typename T>(std::optional<std::size_t> accessor, T Vertex::*field) {
    if (!accessor) return;
    std::size_t i = 0;
    iterate_accessor<T>(asset, *accessor, [&](const T& value) {
      // The counter goes on past the end while the write is skipped, so a longer accessor cannot
      // write outside the vector.
      if (i < vertices.size()) vertices[i].*field = value;
      ++i;
    });
  };
  read_into(position, &Vertex::position);
  read_into(accessor_of("NORMAL"), &Vertex::normal);
  read_into(accessor_of("TANGENT"), &Vertex::tangent);
  read_into(accessor_of("TEXCOORD_0"), &Vertex::uv);
  return vertices;
}

// Gives an entity a collider when one of its mesh's surfaces has a material named in
// kColliderRules. It walks all nodes in the store, not just those of the file last imported.
void AssetLoader::add_colliders() {
  Repository& r = *repository_;
  for (auto& [entity, node] : r.node_components) {
    const auto mesh_component = Repository::find_component(r.mesh_components, entity);
    if (!mesh_component) continue;
    const std::uint64_t mesh_index = Repository::get_component(r.mesh_components, entity).mesh;
    // A component may name a mesh the store does not hold; such an entity is passed over.
    if (mesh_index >= r.meshes.size()) continue;
    const foundation::Mesh& mesh = r.meshes[mesh_index];
    for (const MeshSurface& surface : mesh.surfaces) {
      // A material the store does not hold (yet) names no collider.
      if (surface.material >= r.materials.size()) continue;
      const std::string& name = r.materials[surface.material].name;
      const auto rule = std::find_if(std::begin(kColliderRules), std::end(kColliderRules),
                                     [&](const ColliderRule& c) { return c.material_name == name; });
      if (rule == std::end(kColliderRules)) continue;
      foundation::ColliderComponent collider{
          .is_dirty = true, .motion_type = rule->motion_type, .shape_type = rule->shape_type};
      // Both shapes come from the bounds of the whole mesh, not of the matching surface. The box
      // gets its full edge lengths: bounds from -1 to 1 give 2.
      if (rule->shape_type == 1) {
        collider.shape = foundation::SphereShape{mesh.sphere.radius};
      } else {
        collider.shape = foundation::BoxShape{mesh.aabb.max - mesh.aabb.min};
      }
      r.collider_components.emplace(entity, collider);
      // One collider per entity: the first surface with a matching material decides, and the rest
      // are not looked at.
      break;
    }
  }
}

}  // namespace velmora::application
