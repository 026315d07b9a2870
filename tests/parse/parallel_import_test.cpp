// The import's primitives prepared on several threads: the same store as on one
// thread, to the byte, and the store untouched when a primitive fails.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <thread>
#include <type_traits>

#include "application/gltf/gltf_reader.hpp"
#include "application/import/asset_loader.hpp"
#include "application/import/flat_normals.hpp"
#include "application/import/mesh_builder.hpp"
#include "application/import/mesh_map.hpp"
#include "application/import/meshlet_builder.hpp"
#include "application/import/node_placement.hpp"
#include "application/scene/component_factory.hpp"
#include "foundation/repository.hpp"
#include "support/recording_resource_allocator.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

using application::AssetLoader;
using foundation::MeshSurface;
using foundation::Repository;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

const fs::path kModels = fs::path(VELMORA_SHARED_DIR) / "gltf" / "models";
// More threads than a small machine has cores, so that tasks really overlap.
constexpr unsigned kPoolThreads = 8;

// Serialises a store field by field (padding never enters), so two stores can
// be compared byte for byte and a difference located by its section.
class StoreBytes {
 public:
  // Strings go in behind their length, so the names "ab", "c" and "a", "bc" give different bytes
  // although their characters run together the same. The two bounding volumes are taken member by
  // member, because a flag beside floats can leave padding whose content is indeterminate.
  template <typename T>
  void add(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      add(value.size());
      bytes_.insert(bytes_.end(), value.begin(), value.end());
    } else if constexpr (std::is_same_v<T, foundation::AABB>) {
      add(value.min), add(value.max), add(value.is_dirty);
    } else if constexpr (std::is_same_v<T, foundation::BoundingSphere>) {
      add(value.center), add(value.radius), add(value.is_dirty);
    } else {
      // The assertion rejects types that own memory, such as a vector, but it cannot detect
      // padding. A struct with gaps has to get its own branch above or be added field by field, or
      // equal stores could compare as different.
      static_assert(std::is_trivially_copyable_v<T>);  // and padding-free: scalars, glm vectors, GPU records
      const auto* begin = reinterpret_cast<const std::uint8_t*>(&value);
      bytes_.insert(bytes_.end(), begin, begin + sizeof(T));
    }
  }
  // An array of padding-free GPU records, as the GPU buffers receive it.
  template <typename T>
  void add_records(const std::vector<T>& records) {
    static_assert(std::is_trivially_copyable_v<T>);
    // The count keeps neighbouring arrays in one section apart, and an empty array still leaves
    // its mark.
    add(records.size());
    const auto* begin = reinterpret_cast<const std::uint8_t*>(records.data());
    bytes_.insert(bytes_.end(), begin, begin + records.size() * sizeof(T));
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The fields are written one at a time, so a field added to MeshSurface is compared only once it
// is added here too.
void add_surface(StoreBytes& out, const MeshSurface& s) {
  out.add(s.meshlet_offset), out.add(s.meshlet_count), out.add(s.vertex_count), out.add(s.index_count);
  out.add(s.first_index), out.add(s.vertex_offset), out.add(s.sphere), out.add(s.aabb);
  out.add(s.material), out.add(s.draw_index), out.add(s.blas_index);
}

// Everything an import writes, section by section.
std::map<std::string, Bytes> store_sections(Repository& r) {
  // Indexing creates a section on first use. The arrays below and the texture count therefore have
  // a section even in an empty store, while "meshes", "nodes", "lights" and the like appear only
  // once the store holds such an element.
  std::map<std::string, StoreBytes> s;
  s["vertex_positions"].add_records(r.vertex_positions);
  s["vertex_data"].add_records(r.vertex_data);
  s["indices"].add_records(r.indices);
  s["meshlets"].add_records(r.meshlets);
  s["meshlet_vertex_indices"].add_records(r.meshlet_vertex_indices);
  s["meshlet_triangle_indices"].add_records(r.meshlet_triangle_indices);
  s["surface_draws"].add_records(r.surface_draws);
  for (const auto& mesh : r.meshes) {
    auto& out = s["meshes"];
    out.add(mesh.name), out.add(mesh.sphere), out.add(mesh.aabb), out.add(mesh.surfaces.size());
    for (const auto& surface : mesh.surfaces) add_surface(out, surface);
  }
  // The entity is written beside its values, so two stores match only if the same entities carry
  // the same components and are visited in the same order.
  for (auto& [entity, node] : r.node_components) {
    auto& out = s["nodes"];
    out.add(entity), out.add(node.name), out.add(node.parent), out.add(node.is_dirty), out.add(node.visible);
    out.add_records(node.children);
  }
  for (auto& [entity, mesh] : r.mesh_components) s["mesh_components"].add(entity), s["mesh_components"].add(mesh.mesh);
  for (auto& [entity, t] : r.transform_components) {
    auto& out = s["transforms"];
    out.add(entity), out.add(t.position), out.add(t.rotation), out.add(t.scale);
  }
  for (auto& [entity, c] : r.collider_components) {
    auto& out = s["colliders"];
    out.add(entity), out.add(c.motion_type), out.add(c.shape_type);
    // Boxes and spheres add their dimensions; a shape that is neither is represented by its motion
    // and shape types alone.
    if (const auto* box = std::get_if<foundation::BoxShape>(&c.shape)) out.add(box->size);
    if (const auto* sphere = std::get_if<foundation::SphereShape>(&c.shape)) out.add(sphere->radius);
  }
  for (auto& [entity, light] : r.light_components) s["lights"].add(entity), s["lights"].add(light.color);
  for (auto& [entity, camera] : r.camera_components) s["cameras"].add(entity);
  for (auto& [entity, animation] : r.animation_components) {
    s["animations"].add(entity), s["animations"].add_records(animation.translation.keys);
  }
  for (const auto& material : r.materials) {
    s["materials"].add(material.name), s["materials"].add(material.config.constants);
  }
  // Textures are compared by number, not by content.
  s["textures"].add(r.textures.size());
  std::map<std::string, Bytes> sections;
  for (const auto& [name, bytes] : s) sections[name] = bytes.bytes();
  return sections;
}

// A store with the root entity and a loader on it, as the scene manager has them.
struct Scene {
  // The root entity and the default material have to exist before the first import: material 0 is
  // then taken, and the materials of a file follow it.
  explicit Scene(unsigned thread_count) {
    factory.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
    repository.materials.resize(1);  // the default material
    loader.init(&allocator, &repository, &factory);
    loader.set_thread_count(thread_count);
  }
  void load(const fs::path& path) {
    ::testing::internal::CaptureStdout();
    // The capture has to be collected on the failing path too. GoogleTest allows one stdout
    // capture at a time, so one left open by a throwing import would abort the test program at the
    // next load.
    try {
      loader.load_gltf(path);
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    ::testing::internal::GetCapturedStdout();
  }
  // Declaration order matters: the factory is built from the repository's address, and the loader,
  // which was handed pointers to the other three, is destroyed before them.
  testing::RecordingResourceAllocator allocator;
  Repository repository;
  application::ComponentFactory factory{&repository};
  AssetLoader loader;
};

// Directory iteration has no specified order, so the list is sorted to make runs and their failure
// messages repeatable. A missing models folder throws.
std::vector<fs::path> shipped_models() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kModels)) {
    const auto extension = entry.path().extension();
    if (extension == ".gltf" || extension == ".glb") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A model imported first, so that every offset of the file under test starts past zero.
const fs::path kEarlierModel = kModels / "Duck" / "glTF-Binary" / "Duck.glb";

void expect_same_store(Repository& expected, Repository& actual, const std::string& what) {
  const auto a = store_sections(expected);
  const auto b = store_sections(actual);
  // Comparing inside EXPECT_TRUE keeps the failure message to the section's name instead of
  // printing the byte arrays.
  for (const auto& [name, bytes] : a) EXPECT_TRUE(bytes == b.at(name)) << what << ": " << name << " differs";
}

TEST(ParallelImportTest, EveryShippedModelGivesTheOneThreadStoreByteForByte) {
  const auto files = shipped_models();
  // Without a lower bound, an empty or half-filled models folder would let the loop pass with
  // little or nothing compared.
  ASSERT_GE(files.size(), 40u);
  ASSERT_TRUE(fs::exists(kEarlierModel));
  for (const auto& file : files) {
    // Both scenes are new for each file, so a difference belongs to that file or to the earlier
    // model and cannot carry over from the file before.
    Scene one(1), pool(kPoolThreads);
    for (Scene* scene : {&one, &pool}) {
      scene->load(kEarlierModel);
      scene->load(file);
    }
    EXPECT_FALSE(one.repository.meshes.empty()) << file.string();
    expect_same_store(one.repository, pool.repository, file.string());
  }
}

// The prepared path, whose meshlets and indices are moved to the store's
// offsets only when appended, against the steps run one after the other on
// the store itself.
TEST(ParallelImportTest, PreparedSurfacesAppendAsTheStepsRunOnTheStoreDo) {
  for (const auto& file : shipped_models()) {
    Scene pool(kPoolThreads);
    pool.load(kEarlierModel);
    Scene direct(1);
    direct.load(kEarlierModel);
    auto asset = AssetLoader::parse_gltf(file);
    ASSERT_TRUE(asset) << file.string();
    // Meshes from this index on belong to the file under test; those before it came from the
    // earlier model.
    const std::size_t first_mesh = pool.repository.meshes.size();
    ::testing::internal::CaptureStdout();
    const AssetLoader::MeshCopies copies = AssetLoader::mesh_copies(*asset, application::place_nodes(*asset));
    // Preparation runs on the pool's threads and its result is handed to the import, which appends
    // it to the store. The material argument 1 pairs with the + 1 given to the expected surfaces
    // below.
    pool.loader.import_meshes(*asset, 1, copies, pool.loader.prepare_primitives(*asset, copies));
    ::testing::internal::GetCapturedStdout();

    Repository& r = direct.repository;
    std::vector<MeshSurface> surfaces;
    // A mesh carries the map of its first node's placement.
    for (std::size_t m = 0; m < asset->model.meshes.size(); ++m) {
      for (const auto& primitive : asset->model.meshes[m].primitives) {
        if (!primitive.attributes.contains("POSITION")) continue;
        auto indices = AssetLoader::load_primitive_indices(*asset, primitive);
        auto vertices = AssetLoader::load_primitive_vertices(*asset, primitive);
        // Integer division drops an incomplete last triangle: 11 indices become 11 / 3 * 3 = 9.
        // Fewer than three leave none, and the primitive is then skipped by the next line.
        indices.resize(indices.size() / 3 * 3);
        if (indices.empty() || vertices.empty()) continue;
        // The order of the steps from here to packing is part of what is compared: splitting,
        // mapping and optimising each work on the vertices and indices the previous step left, so
        // swapping two could change the bytes.
        if (!primitive.attributes.contains("NORMAL")) application::split_flat_normals(vertices, indices);
        if (copies.own[m]) application::apply_mesh_map(*copies.own[m], vertices, indices);
        application::MeshBuilder::optimize_mesh(vertices, indices);
        auto [positions, attributes] = application::MeshBuilder::pack_vertices(vertices);
        // The meshlets are built straight at the store's offsets, so the three sizes have to be
        // read before append_surface adds this primitive. The indices are still local here, since
        // the positions passed along hold this primitive's vertices alone.
        auto meshlets = application::MeshletBuilder::build_meshlets(
            positions, indices, static_cast<std::uint32_t>(r.surface_draws.size()),
            static_cast<std::uint32_t>(r.meshlet_vertex_indices.size()),
            static_cast<std::uint32_t>(r.meshlet_triangle_indices.size()));
        const auto base = static_cast<std::uint32_t>(r.vertex_positions.size());
        // Moves the local indices behind the vertices already stored: with 100 vertices in the
        // store, index 5 becomes 105.
        for (auto& index : indices) index += base;
        surfaces.push_back(application::MeshBuilder::append_surface(positions, attributes, indices, meshlets, r));
        // Material 2 of the file becomes 3, and a primitive without a material, marked by a
        // negative index, gets the default at 0.
        surfaces.back().material = primitive.material >= 0 ? static_cast<std::uint64_t>(primitive.material) + 1 : 0;
      }
    }
    // The surfaces are flattened in mesh order, the order in which the loop above produced the
    // expected ones. A missing or extra surface shows as a difference in length.
    std::vector<MeshSurface> appended;
    for (std::size_t m = first_mesh; m < pool.repository.meshes.size(); ++m) {
      for (const auto& s : pool.repository.meshes[m].surfaces) appended.push_back(s);
    }
    StoreBytes expected, actual;
    for (const auto& s : surfaces) add_surface(expected, s);
    for (const auto& s : appended) add_surface(actual, s);
    EXPECT_TRUE(expected.bytes() == actual.bytes()) << file.string();
    const auto a = store_sections(direct.repository), b = store_sections(pool.repository);
    // The comparison stops at the arrays that hold geometry and draws, because the steps above
    // create no meshes, nodes or materials for the file in the direct store.
    for (const char* name : {"vertex_positions", "vertex_data", "indices", "meshlets", "meshlet_vertex_indices",
                             "meshlet_triangle_indices", "surface_draws"}) {
      EXPECT_TRUE(a.at(name) == b.at(name)) << file.string() << ": " << name << " differs";
    }
  }
}

// A ".gltf" with `sizes.size()` primitives in meshes of four, primitive p a
// grid of sizes[p] x sizes[p] quads; one node per mesh.
fs::path write_grids(const fs::path& path, const std::vector<std::uint32_t>& sizes) {
  Bytes bin;
  Json views = Json::array(), accessors = Json::array(), meshes = Json::array(), nodes = Json::array();
  for (std::size_t p = 0; p < sizes.size(); ++p) {
    const std::uint32_t n = sizes[p];
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    // A grid of n x n quads has (n + 1) x (n + 1) vertices: 9 for n = 2 and 4225 for n = 64. The z
    // coordinate is the primitive's number, so no two grids coincide.
    for (std::uint32_t y = 0; y <= n; ++y) {
      for (std::uint32_t x = 0; x <= n; ++x) positions.insert(positions.end(), {float(x), float(y), float(p)});
    }
    for (std::uint32_t y = 0; y < n; ++y) {
      for (std::uint32_t x = 0; x < n; ++x) {
        // A row holds n + 1 vertices, so c lies directly above a in y. For n = 2, x = 1, y = 0 the
        // corners are 1, 2, 4 and 5, giving the triangles 1, 2, 5 and 1, 5, 4.
        const std::uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
        indices.insert(indices.end(), {a, b, d, a, d, c});
      }
    }
    // Appends one array to the shared buffer with a view and an accessor of its own, and returns
    // the accessor's index. The view must be recorded before the bytes are inserted, because its
    // offset is the buffer's size at that moment. The count is in elements, so three floats make
    // one VEC3.
    const auto add = [&](const auto& values, int component_type, const char* type, std::size_t count) {
      const std::size_t length = values.size() * sizeof(values[0]);
      views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", length}});
      const auto* begin = reinterpret_cast<const std::uint8_t*>(values.data());
      bin.insert(bin.end(), begin, begin + length);
      accessors.push_back(
          {{"bufferView", views.size() - 1}, {"componentType", component_type}, {"type", type}, {"count", count}});
      return accessors.size() - 1;
    };
    const std::size_t position = add(positions, 5126, "VEC3", positions.size() / 3);
    const std::size_t index = add(indices, 5125, "SCALAR", indices.size());
    // Primitives 0, 4, 8 and so on open a new mesh with its node, so 24 sizes give 6 meshes. The
    // first primitive always opens one, which is why meshes.back() below is valid.
    if (p % 4 == 0) {
      meshes.push_back({{"primitives", Json::array()}});
      nodes.push_back({{"mesh", meshes.size() - 1}});
    }
    meshes.back()["primitives"].push_back({{"attributes", {{"POSITION", position}}}, {"indices", index}});
  }
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < bin.size(); i += 3) {  // every array is whole words, but pad anyway
    std::uint32_t chunk = std::uint32_t(bin[i]) << 16;
    if (i + 1 < bin.size()) chunk |= std::uint32_t(bin[i + 1]) << 8;
    if (i + 2 < bin.size()) chunk |= bin[i + 2];
    const std::size_t present = std::min<std::size_t>(3, bin.size() - i);
    // A group of `present` bytes yields present + 1 digits and is filled up with '='. A single
    // last byte 255 gives the digits 63 and 48, written "/w==".
    for (std::size_t k = 0; k < 4; ++k) encoded += k <= present ? digits[(chunk >> (18 - 6 * k)) & 63] : '=';
  }
  const Json document = {
      {"asset", {{"version", "2.0"}}},
      {"buffers", {{{"byteLength", bin.size()}, {"uri", "data:application/octet-stream;base64," + encoded}}}},
      {"bufferViews", views},
      {"accessors", accessors},
      {"meshes", meshes},
      {"nodes", nodes}};
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file can be read as soon as the path is returned.
  std::ofstream(path) << document.dump();
  return path;
}

// meshoptimizer takes its scratch memory from here; requests above the limit
// fail as an exhausted heap would.
std::size_t g_allocation_limit = SIZE_MAX;
// A request of exactly the limit still passes. The limit is a plain variable that worker threads
// may read through this function, so it should change only between imports.
void* limited_allocate(std::size_t size) {
  if (size > g_allocation_limit) throw std::bad_alloc();
  return ::operator new(size);
}
// The counterpart of the global operator new used above; the two have to be installed together.
void plain_deallocate(void* pointer) { ::operator delete(pointer); }

// Linux lists each thread of the process as one entry in this folder, the calling thread included.
std::size_t thread_count_of_process() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A thread that has been joined may linger in /proc for a moment; one of
// another test's that ends meanwhile is no concern.
bool threads_back_to(std::size_t count) {
  // Polls up to 200 times with 10 ms between, so it gives up after about two seconds.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (thread_count_of_process() <= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The parameter is the loader's thread count, so the same failure is tested with one thread and
// with the pool.
class FailingPrimitiveTest : public ::testing::TestWithParam<unsigned> {
 protected:
  // Runs even when the test body fails early, so a low limit cannot reach later tests. The limited
  // allocator stays installed, but no size exceeds SIZE_MAX, so it then behaves like plain
  // operator new.
  void TearDown() override {
    meshopt_setAllocator(&limited_allocate, &plain_deallocate);
    g_allocation_limit = SIZE_MAX;
  }
  // Must stay declared before dir_, which is initialised from it.
  testing::TempFolder folder_{"velmora_parallel"};
  const fs::path dir_ = folder_.path();
};

// Twenty-four small primitives and, at position 13, one large enough that
// meshoptimizer's scratch request for it exceeds the limit.
TEST_P(FailingPrimitiveTest, APrimitiveThatThrowsFailsTheImportAndLeavesTheStoreAsItWas) {
  std::vector<std::uint32_t> sizes(24, 2);
  // This primitive has 64 x 64 x 2 = 8192 triangles, whose 24576 indices alone take 98304 bytes
  // against a limit of 16384. The small ones have 24 indices each. Position 13 leaves primitives
  // before and after it, in the fourth of six meshes.
  sizes[13] = 64;
  const fs::path file = write_grids(dir_ / "grids.gltf", sizes);
  Scene scene(GetParam());
  scene.load(kEarlierModel);
  // Taken after the earlier import, so the check covers a store that already holds data and not
  // merely an empty one.
  const auto before = store_sections(scene.repository);
  const std::size_t threads = thread_count_of_process();

  // Lowered only now, so that the earlier model is imported without the limit.
  g_allocation_limit = 16 * 1024;
  meshopt_setAllocator(&limited_allocate, &plain_deallocate);
  // With the pool, the exception has to reach the calling thread with its type intact; one that
  // escaped a thread's own function would end the process.
  EXPECT_THROW(scene.load(file), std::bad_alloc);
  g_allocation_limit = SIZE_MAX;
  EXPECT_TRUE(threads_back_to(threads)) << "a worker outlived the import";
  const auto after = store_sections(scene.repository);
  for (const auto& [name, bytes] : before) EXPECT_TRUE(bytes == after.at(name)) << name << " changed";

  // The loader is fit for the next import, which gives what a fresh one-thread store does.
  scene.load(file);
  // The reference never saw the failure. Equality therefore also shows that the failed attempt
  // used up no offsets or entity numbers that would shift the later import.
  Scene reference(1);
  reference.load(kEarlierModel);
  reference.load(file);
  expect_same_store(reference.repository, scene.repository, "after the failure");
  // One mesh from the earlier model and 24 / 4 = 6 from the grids, so the failed attempt added
  // none.
  EXPECT_EQ(scene.repository.meshes.size(), 1u + 6u);
}

INSTANTIATE_TEST_SUITE_P(OneThreadAndPool, FailingPrimitiveTest, ::testing::Values(1u, kPoolThreads));

}  // namespace
}  // namespace velmora
