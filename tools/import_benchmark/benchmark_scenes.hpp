// The files the import benchmark times: generated grids and the largest model of a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::benchmark {

// A wavy grid of `columns` x `rows` quads (two triangles each) with normals and
// texture coordinates, placed at `origin` along x.
struct GridPrimitive {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  float origin = 0.0f;
};

// Writes a ".glb" with one node per mesh and `meshes[m]` as mesh m's primitives.
void write_grid_file(const std::filesystem::path& path, const std::vector<std::vector<GridPrimitive>>& meshes);

struct ModelSize {
  std::filesystem::path path;
  std::size_t triangles = 0;
  std::size_t primitives = 0;
};

// What a file's primitives hold, read from its accessors; zero when it does not parse.
ModelSize model_size(const std::filesystem::path& path);

// The ".gltf" or ".glb" under `folder` (searched recursively) with the most triangles.
ModelSize largest_model(const std::filesystem::path& folder);

}  // namespace velmora::benchmark
