// Generated benchmark files and the search for a folder's largest model.
#include "benchmark_scenes.hpp"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "application/gltf/gltf_reader.hpp"

namespace velmora::benchmark {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Appends the raw bytes of `values` to `out` and gives the offset where they begin, which is the
// old end of the buffer. The offset becomes the view's byteOffset. The element type must be
// trivially copyable, since its memory is taken as it lies.
template <typename T>
std::size_t append_bytes(std::vector<std::uint8_t>& out, const std::vector<T>& values) {
  const std::size_t offset = out.size();
  const auto* begin = reinterpret_cast<const std::uint8_t*>(values.data());
  out.insert(out.end(), begin, begin + values.size() * sizeof(T));
  return offset;
}

// The bytes go out in the machine's own order, which agrees with GLB's little-endian fields on a
// little-endian host.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + 4);
}

// Appends one grid's arrays to `bin` with their views and accessors; gives the primitive.
Json add_grid(const GridPrimitive& grid, std::vector<std::uint8_t>& bin, Json& views, Json& accessors) {
  const std::uint32_t w = grid.columns, h = grid.rows;
  std::vector<float> positions, normals, uvs;
  // Both loops include their upper bound because a grid has one more vertex than quads along each
  // side: 1000 x 500 quads need 1001 x 501 = 501,501 vertices.
  for (std::uint32_t y = 0; y <= h; ++y) {
    for (std::uint32_t x = 0; x <= w; ++x) {
      // Both run from 0 to 1 over the grid and also serve as texture coordinates. `columns` and
      // `rows` must be at least 1, as zero would divide 0 by 0.
      const float fx = static_cast<float>(x) / static_cast<float>(w),
                  fy = static_cast<float>(y) / static_cast<float>(h);
      positions.insert(positions.end(),
                       {grid.origin + fx * 10.0f, 0.3f * std::sin(fx * 40.0f) * std::cos(fy * 30.0f), fy * 5.0f});
      normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
      uvs.insert(uvs.end(), {fx, fy});
    }
  }
  std::vector<std::uint32_t> indices;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The corners of one quad, with rows w + 1 vertices apart. For w = 2, the quad at x = 1, y =
      // 0 has a = 1, b = 2, c = 4, d = 5. The orders a, c, d and a, d, b both face +y, in
      // agreement with the normals written above.
      const std::uint32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
      indices.insert(indices.end(), {a, c, d, a, d, b});
    }
  }
  const std::size_t vertex_count = positions.size() / 3;
  // Adds a view and the accessor that reads it, and gives the accessor's index. The view goes in
  // first, so `views.size() - 1` already names it. Both lists are shared by all grids of the file,
  // which keeps the indices unique across primitives.
  const auto add = [&](std::size_t offset, std::size_t length, int component_type, const char* type,
                       std::size_t count) {
    views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}});
    accessors.push_back(
        {{"bufferView", views.size() - 1}, {"componentType", component_type}, {"type", type}, {"count", count}});
    return accessors.size() - 1;
  };
  // The bytes are appended while the arguments are evaluated, so the data is in `bin` before its
  // view is described. All four arrays hold 4-byte values, hence the `* 4` lengths, and each
  // offset stays a multiple of 4.
  const std::size_t p = add(append_bytes(bin, positions), positions.size() * 4, 5126, "VEC3", vertex_count);
  const std::size_t n = add(append_bytes(bin, normals), normals.size() * 4, 5126, "VEC3", vertex_count);
  const std::size_t t = add(append_bytes(bin, uvs), uvs.size() * 4, 5126, "VEC2", vertex_count);
  const std::size_t i = add(append_bytes(bin, indices), indices.size() * 4, 5125, "SCALAR", indices.size());
  return {{"attributes", {{"POSITION", p}, {"NORMAL", n}, {"TEXCOORD_0", t}}}, {"indices", i}};
}

}  // namespace

// Gathers all grids into one binary buffer first, because the JSON must state its final length,
// then packs header, JSON chunk and binary chunk into one GLB.
void write_grid_file(const fs::path& path, const std::vector<std::vector<GridPrimitive>>& meshes) {
  std::vector<std::uint8_t> bin;
  Json views = Json::array(), accessors = Json::array(), mesh_list = Json::array(), nodes = Json::array();
  for (const auto& primitives : meshes) {
    Json primitive_list = Json::array();
    for (const GridPrimitive& grid : primitives) primitive_list.push_back(add_grid(grid, bin, views, accessors));
    mesh_list.push_back({{"primitives", primitive_list}});
    // Node n refers to mesh n, the one just added.
    nodes.push_back({{"mesh", mesh_list.size() - 1}});
  }
  const Json document = {{"asset", {{"version", "2.0"}}}, {"buffers", {{{"byteLength", bin.size()}}}},
                         {"bufferViews", views},          {"accessors", accessors},
                         {"meshes", mesh_list},           {"nodes", nodes}};
  // A GLB chunk must end on a 4-byte boundary, so the JSON is filled up with spaces, which parsers
  // skip. The binary part needs no filling, as it holds only 4-byte values.
  std::string json = document.dump();
  while (json.size() % 4) json += ' ';
  std::vector<std::uint8_t> glb;
  append_u32(glb, 0x46546C67);  // "glTF"
  append_u32(glb, 2);
  // The total covers the 12-byte header and an 8-byte header for each chunk: 400 bytes of JSON and
  // 96 of data give 12 + 8 + 400 + 8 + 96 = 524. It must be computed after the padding.
  append_u32(glb, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  append_u32(glb, static_cast<std::uint32_t>(json.size()));
  append_u32(glb, 0x4E4F534A);  // "JSON"
  glb.insert(glb.end(), json.begin(), json.end());
  append_u32(glb, static_cast<std::uint32_t>(bin.size()));
  append_u32(glb, 0x004E4942);  // "BIN"
  glb.insert(glb.end(), bin.begin(), bin.end());
  // The temporary stream closes at the end of this statement, so the file can be read back as soon
  // as the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
}

// A file that fails to read comes back with its path set and both counts zero; largest_model skips
// it by the primitive count.
ModelSize model_size(const fs::path& path) {
  ModelSize size{path, 0, 0};
  const auto result = application::GltfReader::read(path);
  if (!result.asset) return size;
  const auto& accessors = result.asset->model.accessors;
  for (const auto& mesh : result.asset->model.meshes) {
    for (const auto& primitive : mesh.primitives) {
      ++size.primitives;
      // Without indices the vertices are taken in order.
      const auto position = primitive.attributes.find("POSITION");
      if (primitive.indices >= 0) {
        // Three indices make a triangle: 3,000,000 indices count as 1,000,000.
        size.triangles += accessors[static_cast<std::size_t>(primitive.indices)].count / 3;
      } else if (position != primitive.attributes.end()) {
        size.triangles += accessors[static_cast<std::size_t>(position->second)].count / 3;
      }
    }
  }
  return size;
}

ModelSize largest_model(const fs::path& folder) {
  ModelSize best;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto extension = entry.path().extension();
    if (extension != ".gltf" && extension != ".glb") continue;
    const ModelSize size = model_size(entry.path());
    if (size.primitives == 0) continue;
    // The empty path lets the first usable model in, even one with no triangles. Equal counts go
    // to the lesser path, so the choice does not depend on the order in which the directory is
    // walked.
    if (best.path.empty() || size.triangles > best.triangles ||
        (size.triangles == best.triangles && entry.path() < best.path)) {
      best = size;
    }
  }
  return best;
}

}  // namespace velmora::benchmark
