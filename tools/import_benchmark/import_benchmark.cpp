// Times the glTF import of a folder's largest model (the shared models by default)
// and of two generated files of a million triangles, one as a single primitive
// and one as a hundred, each imported on one thread and on one thread per core
// in the same run: the wall time with the parse apart, the time spent inside
// meshoptimizer during that very import, and how many times faster the parallel
// import is. Usage: velmora_import_benchmark [models folder]
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "application/import/asset_loader.hpp"
#include "application/import/node_placement.hpp"
#include "application/import/parallel_tasks.hpp"
#include "application/scene/component_factory.hpp"
#include "benchmark_scenes.hpp"
#include "foundation/repository.hpp"
#include "meshoptimizer_clock.hpp"

namespace fs = std::filesystem;
using namespace velmora;
using benchmark::MeshoptimizerClock;
using benchmark::ModelSize;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;  // the best of these counts

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Timings {
  double parse = 0;       // reading, parsing and validating the file
  double primitives = 0;  // the primitives read and made ready, on the loader's threads
  double scene = 0;       // nodes, the appends to the store in file order, colliders
  double meshopt = 0;     // inside meshoptimizer's calls during the import, summed over threads
  std::uint64_t meshopt_calls = 0;
  std::size_t triangles = 0;
  double total() const { return parse + primitives + scene; }
};

// The import as the loader runs it, its steps timed apart; textures and
// materials, which have no share in the geometry, are left out.
Timings time_import(const fs::path& path, unsigned thread_count) {
  Timings t;
  foundation::Repository repository;
  application::ComponentFactory factory(&repository);
  factory.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  repository.materials.resize(1);  // the default material
  application::AssetLoader loader;
  loader.init(nullptr, &repository, &factory);
  loader.set_thread_count(thread_count);

  MeshoptimizerClock::reset();
  auto start = Clock::now();
  auto asset = application::AssetLoader::parse_gltf(path);
  t.parse = seconds_since(start);
  if (!asset) return t;
  start = Clock::now();
  const std::vector<application::NodePlacement> placements = application::place_nodes(*asset);
  const application::AssetLoader::MeshCopies copies = application::AssetLoader::mesh_copies(*asset, placements);
  auto primitives = loader.prepare_primitives(*asset, copies);
  t.primitives = seconds_since(start);
  start = Clock::now();
  loader.import_nodes(*asset, placements, copies);
  loader.import_meshes(*asset, repository.materials.size(), copies, std::move(primitives));
  loader.add_colliders();
  t.scene = seconds_since(start);
  const MeshoptimizerClock clock = MeshoptimizerClock::read();
  t.meshopt = std::chrono::duration<double>(clock.elapsed).count();
  t.meshopt_calls = clock.calls;
  t.triangles = repository.indices.size() / 3;
  return t;
}

// Runs `f` with the engine's console lines sent to /dev/null.
template <typename F>
auto quietly(F&& f) {
  std::fflush(stdout);
  const int saved = dup(1);
  std::FILE* null = std::fopen("/dev/null", "w");
  dup2(fileno(null), 1);
  auto result = f();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(null);
  return result;
}

struct Comparison {
  Timings one_thread;
  Timings parallel;
};

// The best of a few runs of each, taken in turns so that a change in the
// machine's load falls on both alike.
Comparison measure(const fs::path& path, unsigned threads) {
  Comparison best;
  for (int run = 0; run < kRuns; ++run) {
    const Timings one = quietly([&] { return time_import(path, 1); });
    const Timings many = quietly([&] { return time_import(path, threads); });
    if (run == 0 || one.total() < best.one_thread.total()) best.one_thread = one;
    if (run == 0 || many.total() < best.parallel.total()) best.parallel = many;
  }
  return best;
}

void report(const std::string& label, const ModelSize& model, unsigned threads) {
  const Comparison c = measure(model.path, threads);
  const Timings& a = c.one_thread;
  const Timings& b = c.parallel;
  fmt::print("{}: {} ({} triangles in {} primitives)\n", label, model.path.string(), a.triangles, model.primitives);
  if (a.meshopt_calls == 0 && a.triangles > 0) {
    fmt::print("  no meshoptimizer call was timed: the benchmark was linked without its wrapped calls\n");
  }
  fmt::print("  {:<34}{:>12}{:>12}\n", "", "1 thread", fmt::format("{} threads", threads));
  const auto row = [](const char* name, double one, double many) {
    fmt::print("  {:<34}{:>9.1f} ms{:>9.1f} ms\n", name, one * 1e3, many * 1e3);
  };
  row("import", a.total(), b.total());
  row("  parsing", a.parse, b.parse);
  row("  primitives (accessors to meshlets)", a.primitives, b.primitives);
  row("  nodes, store appends, colliders", a.scene, b.scene);
  row("inside meshoptimizer (thread time)", a.meshopt, b.meshopt);
  fmt::print("  {:<34}{:>9.1f} ms   (one thread: import less meshoptimizer)\n", "engine's own code",
             (a.total() - a.meshopt) * 1e3);
  fmt::print(
      "  parallel import: {:.1f}\u00d7 faster; after parsing: {:.1f}\u00d7 faster; primitives alone: {:.1f}\u00d7\n\n",
      a.total() / b.total(), (a.primitives + a.scene) / (b.primitives + b.scene), a.primitives / b.primitives);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path models = argc > 1 ? fs::path(argv[1]) : fs::path(VELMORA_SHARED_DIR) / "gltf" / "models";
  const unsigned threads = application::machine_thread_count();
  double load[1] = {0.0};
  getloadavg(load, 1);  // other work on the machine shares the cores with the pool
  fmt::print("{} threads, one per core; the best of {} runs of each import, taken in turns; load average {:.1f}\n\n",
             threads, kRuns, load[0]);

  const ModelSize largest = benchmark::largest_model(models);
  if (largest.path.empty()) {
    fmt::print("No model found under {}\n", models.string());
    return 1;
  }
  report("Largest model", largest, threads);

  const fs::path folder = fs::temp_directory_path() / ("velmora_benchmark_" + std::to_string(getpid()));
  fs::create_directories(folder);
  // A million triangles as one primitive, and as a hundred of 10,000 in ten meshes.
  const fs::path single = folder / "million_triangles.glb";
  benchmark::write_grid_file(single, {{{1000, 500, 0.0f}}});
  std::vector<std::vector<benchmark::GridPrimitive>> meshes(10);
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    for (std::size_t p = 0; p < 10; ++p) {
      meshes[m].push_back({100, 50, static_cast<float>(m * 10 + p) * 11.0f});
    }
  }
  const fs::path hundred = folder / "hundred_primitives.glb";
  benchmark::write_grid_file(hundred, meshes);
  report("Generated, one primitive", benchmark::model_size(single), threads);
  report("Generated, a hundred primitives", benchmark::model_size(hundred), threads);
  fs::remove_all(folder);
  return 0;
}
