// Prints, for the largest shared glTF model and for a generated mesh of a million
// triangles, the import time, the part of it spent inside meshoptimizer and the
// engine's own part (parsing counted apart). Usage: velmora_import_benchmark [models folder]
#include <fmt/core.h>
#include <meshoptimizer.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "application/import/asset_loader.hpp"
#include "application/scene/component_factory.hpp"
#include "application/gltf/gltf_reader.hpp"
#include "application/import/meshlet_builder.hpp"
#include "foundation/repository.hpp"

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Timings {
  double parse = 0;    // reading, parsing and validating the file
  double import = 0;   // everything after parsing
  double meshopt = 0;  // inside meshoptimizer, measured by replaying its calls
  std::size_t triangles = 0;
};

// The import as the loader runs it, with the parse timed apart.
void time_import(const fs::path& path, Timings& t) {
  foundation::Repository repository;
  application::ComponentFactory factory(&repository);
  factory.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  repository.materials.resize(1);  // the default material
  application::AssetLoader loader;
  loader.init(nullptr, &repository, &factory);

  const auto start = Clock::now();
  auto asset = application::AssetLoader::parse_gltf(path);
  t.parse = seconds_since(start);
  if (!asset) return;
  const auto imported = Clock::now();
  loader.import_nodes(*asset);
  loader.import_meshes(*asset, repository.materials.size());
  loader.add_colliders();
  t.import = seconds_since(imported);
  t.triangles = repository.indices.size() / 3;
}

// The same meshoptimizer calls with the same arguments, on the same primitives.
void time_meshoptimizer(const fs::path& path, Timings& t) {
  auto asset = application::AssetLoader::parse_gltf(path);
  if (!asset) return;
  using application::Vertex;
  double total = 0;
  for (const auto& mesh : asset->model.meshes) {
    for (const auto& primitive : mesh.primitives) {
      if (primitive.attributes.find("POSITION") == primitive.attributes.end()) continue;
      std::vector<std::uint32_t> indices = application::AssetLoader::load_primitive_indices(*asset, primitive);
      std::vector<Vertex> vertices = application::AssetLoader::load_primitive_vertices(*asset, primitive);
      indices.resize(indices.size() / 3 * 3);
      if (indices.size() < 3 || vertices.empty()) continue;
      const std::size_t i = indices.size();
      std::vector<unsigned int> remap(vertices.size());
      std::vector<std::uint32_t> new_indices(i);

      auto start = Clock::now();
      const std::size_t u = meshopt_generateVertexRemap(remap.data(), indices.data(), i, vertices.data(),
                                                        vertices.size(), sizeof(Vertex));
      meshopt_remapIndexBuffer(new_indices.data(), indices.data(), i, remap.data());
      total += seconds_since(start);
      std::vector<Vertex> new_vertices(u);
      start = Clock::now();
      meshopt_remapVertexBuffer(new_vertices.data(), vertices.data(), vertices.size(), sizeof(Vertex), remap.data());
      meshopt_optimizeVertexCache(new_indices.data(), new_indices.data(), i, u);
      meshopt_optimizeOverdraw(new_indices.data(), new_indices.data(), i, &new_vertices[0].position.x, u,
                               sizeof(Vertex), 1.05f);
      meshopt_optimizeVertexFetch(new_vertices.data(), new_indices.data(), i, new_vertices.data(), u, sizeof(Vertex));
      std::vector<std::uint16_t> halves(u * 2);
      for (std::size_t k = 0; k < u; ++k) {
        halves[2 * k] = meshopt_quantizeHalf(new_vertices[k].uv.x);
        halves[2 * k + 1] = meshopt_quantizeHalf(new_vertices[k].uv.y);
      }
      total += seconds_since(start);

      std::vector<foundation::GpuVertexPosition> positions(u);
      for (std::size_t k = 0; k < u; ++k) positions[k].position = new_vertices[k].position;
      const std::size_t bound = meshopt_buildMeshletsBound(i, 64, 64);
      std::vector<meshopt_Meshlet> meshlets(bound);
      std::vector<unsigned int> meshlet_vertices(bound * 64);
      std::vector<unsigned char> meshlet_triangles(bound * 64 * 3);
      start = Clock::now();
      const std::size_t count =
          meshopt_buildMeshlets(meshlets.data(), meshlet_vertices.data(), meshlet_triangles.data(), new_indices.data(),
                                i, &positions[0].position.x, u, sizeof(foundation::GpuVertexPosition), 64, 64, 0.5f);
      float sink = 0;
      for (std::size_t m = 0; m < count; ++m) {
        const auto bounds = meshopt_computeMeshletBounds(
            &meshlet_vertices[meshlets[m].vertex_offset], &meshlet_triangles[meshlets[m].triangle_offset],
            meshlets[m].triangle_count, &positions[0].position.x, u, sizeof(foundation::GpuVertexPosition));
        sink += bounds.radius;
      }
      total += seconds_since(start);
      if (sink < 0) std::printf(" ");
    }
  }
  t.meshopt = total;
}

template <typename T>
void append_bytes(std::vector<std::uint8_t>& out, const std::vector<T>& values) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(values.data());
  out.insert(out.end(), begin, begin + values.size() * sizeof(T));
}

// A ".glb" grid of 1000 x 500 quads: one million triangles with normals and uvs.
fs::path write_million_triangles(const fs::path& folder) {
  constexpr std::uint32_t w = 1000, h = 500;
  std::vector<float> positions, normals, uvs;
  for (std::uint32_t y = 0; y <= h; ++y) {
    for (std::uint32_t x = 0; x <= w; ++x) {
      const float fx = static_cast<float>(x) / w, fy = static_cast<float>(y) / h;
      positions.insert(positions.end(), {fx * 10.0f, 0.3f * std::sin(fx * 40.0f) * std::cos(fy * 30.0f), fy * 5.0f});
      normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
      uvs.insert(uvs.end(), {fx, fy});
    }
  }
  std::vector<std::uint32_t> indices;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
      indices.insert(indices.end(), {a, c, d, a, d, b});
    }
  }
  std::vector<std::uint8_t> bin;
  append_bytes(bin, positions);
  append_bytes(bin, normals);
  append_bytes(bin, uvs);
  append_bytes(bin, indices);
  const std::size_t vertex_count = positions.size() / 3;
  const std::size_t p = positions.size() * 4, n = normals.size() * 4, t = uvs.size() * 4, i = indices.size() * 4;
  using Json = nlohmann::json;
  Json document = {
      {"asset", {{"version", "2.0"}}},
      {"buffers", {{{"byteLength", bin.size()}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", p}},
        {{"buffer", 0}, {"byteOffset", p}, {"byteLength", n}},
        {{"buffer", 0}, {"byteOffset", p + n}, {"byteLength", t}},
        {{"buffer", 0}, {"byteOffset", p + n + t}, {"byteLength", i}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"type", "VEC3"}, {"count", vertex_count}},
        {{"bufferView", 1}, {"componentType", 5126}, {"type", "VEC3"}, {"count", vertex_count}},
        {{"bufferView", 2}, {"componentType", 5126}, {"type", "VEC2"}, {"count", vertex_count}},
        {{"bufferView", 3}, {"componentType", 5125}, {"type", "SCALAR"}, {"count", indices.size()}}}},
      {"meshes",
       {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}}, {"indices", 3}}}}}}},
      {"nodes", {{{"mesh", 0}}}}};
  std::string json = document.dump();
  while (json.size() % 4) json += ' ';
  const auto u32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), b, b + 4);
  };
  std::vector<std::uint8_t> glb;
  u32(glb, 0x46546C67);
  u32(glb, 2);
  u32(glb, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  u32(glb, static_cast<std::uint32_t>(json.size()));
  u32(glb, 0x4E4F534A);
  glb.insert(glb.end(), json.begin(), json.end());
  u32(glb, static_cast<std::uint32_t>(bin.size()));
  u32(glb, 0x004E4942);
  glb.insert(glb.end(), bin.begin(), bin.end());
  const fs::path path = folder / "million_triangles.glb";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
  return path;
}

// The shipped model with the most triangles.
fs::path largest_model(const fs::path& models) {
  fs::path best;
  std::size_t most = 0;
  for (const auto& entry : fs::recursive_directory_iterator(models)) {
    const auto extension = entry.path().extension();
    if (extension != ".gltf" && extension != ".glb") continue;
    const auto result = application::GltfReader::read(entry.path());
    if (!result.asset) continue;
    std::size_t triangles = 0;
    for (const auto& mesh : result.asset->model.meshes) {
      for (const auto& primitive : mesh.primitives) {
        if (primitive.indices >= 0) triangles += result.asset->model.accessors[primitive.indices].count / 3;
      }
    }
    if (triangles > most || (triangles == most && entry.path() < best)) {
      most = triangles;
      best = entry.path();
    }
  }
  return best;
}

// The best of a few runs, with the engine's chatter kept off the report.
Timings measure(const fs::path& path) {
  Timings best;
  for (int run = 0; run < 3; ++run) {
    Timings t;
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    time_import(path, t);
    time_meshoptimizer(path, t);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(null);
    if (run == 0 || t.parse + t.import < best.parse + best.import) best = t;
  }
  return best;
}

void report(const char* label, const fs::path& path, const Timings& t) {
  const double own = t.import - t.meshopt;
  fmt::print("{}: {} ({} triangles)\n", label, path.string(), t.triangles);
  fmt::print("  import time          {:9.3f} ms (parsing {:.3f} ms, geometry and scene {:.3f} ms)\n",
             (t.parse + t.import) * 1e3, t.parse * 1e3, t.import * 1e3);
  fmt::print("  inside meshoptimizer {:9.3f} ms\n", t.meshopt * 1e3);
  fmt::print("  engine's own code    {:9.3f} ms (parsing aside): {}\n", own * 1e3,
             own < t.meshopt ? "below the meshoptimizer share" : "NOT below the meshoptimizer share");
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path models = argc > 1 ? fs::path(argv[1]) : fs::path(VELMORA_SHARED_DIR) / "gltf" / "models";
  const fs::path largest = largest_model(models);
  if (largest.empty()) {
    fmt::print("No model found under {}\n", models.string());
    return 1;
  }
  report("Largest shared model", largest, measure(largest));

  const fs::path folder = fs::temp_directory_path() / ("velmora_benchmark_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path generated = write_million_triangles(folder);
  report("Generated mesh", generated, measure(generated));
  fs::remove_all(folder);
  return 0;
}
