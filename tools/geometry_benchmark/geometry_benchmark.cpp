// Prints the GPU time (timestamp queries) of the six passes of the two
// geometry chains, culling, task submission and meshlets for the shadow map
// and then for the G-buffer, and the fraction of draws and meshlets that the
// camera chain's culling keeps, for a generated scene of 4096 draws and about
// a million triangles at 1300 by 900, with the camera placed to see about a
// tenth of it. Run from build/bin (shaders in ../shaders), under a display:
//   xvfb-run -a build/bin/velmora_geometry_benchmark [frames]
#include <fmt/core.h>
#include <volk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <set>
#include <vector>

#include "application/engine/scene_manager.hpp"
#include "application/import/mesh_builder.hpp"
#include "application/import/meshlet_builder.hpp"
#include "application/scene/camera_projection.hpp"
#include "application/window/window.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/image_template.hpp"
#include "foundation/repository.hpp"
#include "foundation/user_input.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/gpu.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "graphics/passes/draw_cull_passes.hpp"
#include "graphics/passes/meshlet_directional_depth_pass.hpp"
#include "graphics/passes/meshlet_pass.hpp"
#include "graphics/passes/task_submit_passes.hpp"
#include "graphics/render/frame_graph.hpp"

using namespace velmora;

namespace {

constexpr uint32_t kWidth = 1300, kHeight = 900;
constexpr int kGrid = 16;  // 16³ = 4096 nodes, one draw each
// Centre to centre, so neighbouring spheres of radius 1 leave a gap of 1 between them.
constexpr float kSpacing = 3.0f;
// The share of spheres the camera search in main aims for: about 410 of the 4096.
constexpr float kTargetFraction = 0.1f;

// Writes a timestamp once the work before it is done; the first one also
// resets the pool. The frame graph's full barriers around every pass make
// the difference of two neighbours the time of the pass between them.
class TimestampPass final : public graphics::RenderPass {
 public:
  // query_count is the size of the whole pool, which the pass with index 0 needs for its reset.
  TimestampPass(VkQueryPool pool, uint32_t index, uint32_t query_count)
      : RenderPass("Timestamp " + std::to_string(index)), pool_(pool), index_(index), query_count_(query_count) {}
  // The pass touches nothing but the query pool, which is no graph resource, so it has neither
  // resources nor descriptors to report.
  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage) override { return {}; }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return {};
  }
  void execute(VkCommandBuffer cmd) override {
    // Every frame writes the same queries again, and a query must be reset before each write.
    // Index 0 therefore has to be the first stamp executed: a reset any later would wipe stamps
    // already taken.
    if (index_ == 0) vkCmdResetQueryPool(cmd, pool_, 0, query_count_);
    vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, pool_, index_);
  }
  // Nothing to release: main owns the pool and destroys it after the graph's cleanup.
  void cleanup() override {}

 private:
  VkQueryPool pool_;
  uint32_t index_;
  uint32_t query_count_;
};

// A closed lat-long sphere of radius 1: 18 segments by 8 rings, 252 triangles.
std::pair<std::vector<application::Vertex>, std::vector<uint32_t>> sphere_mesh() {
  constexpr uint32_t kSegments = 18, kRings = 8;
  std::vector<application::Vertex> vertices;
  // Both loops include their upper bound, giving 9 x 19 = 171 vertices. The last column repeats
  // the positions of the first, but with u = 1 instead of 0, so the texture does not run backwards
  // across the closing segment.
  for (uint32_t r = 0; r <= kRings; ++r) {
    const float theta = glm::pi<float>() * float(r) / float(kRings);
    for (uint32_t s = 0; s <= kSegments; ++s) {
      const float phi = glm::two_pi<float>() * float(s) / float(kSegments);
      application::Vertex v{};
      v.normal = glm::vec3(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
      v.position = v.normal;
      // The direction in which phi, and with it u, grows. It does not depend on theta, so it keeps
      // unit length at the poles, where all positions of a ring coincide.
      v.tangent = glm::vec4(-std::sin(phi), 0.0f, std::cos(phi), 1.0f);
      v.uv = glm::vec2(float(s) / kSegments, float(r) / kRings);
      vertices.push_back(v);
    }
  }
  std::vector<uint32_t> indices;
  for (uint32_t r = 0; r < kRings; ++r) {
    for (uint32_t s = 0; s < kSegments; ++s) {
      // a and b are neighbours on ring r, c and d the vertices below them on ring r + 1; a ring is
      // 19 entries long. For r = 1, s = 2: a = 21, b = 22, c = 40, d = 41. Both triangles are
      // wound so that cross(second - first, third - first) points out of the sphere. Leaving out
      // 18 triangles at each pole makes 2 * 18 * 8 - 36 = 252.
      const uint32_t a = r * (kSegments + 1) + s, b = a + 1, c = a + kSegments + 1, d = c + 1;
      if (r != 0) indices.insert(indices.end(), {a, b, c});           // no sliver at the north pole
      if (r != kRings - 1) indices.insert(indices.end(), {b, d, c});  // nor at the south pole
    }
  }
  return {vertices, indices};
}

// The import's steps for one primitive; returns the mesh index.
uint64_t add_mesh(foundation::Repository& repository, application::ComponentFactory& factory) {
  auto [vertices, indices] = sphere_mesh();
  // Comes first, so that the packed vertices and the meshlets are both made from the optimized
  // arrays.
  application::MeshBuilder::optimize_mesh(vertices, indices);
  auto [positions, attributes] = application::MeshBuilder::pack_vertices(vertices);
  // The sizes of the shared arrays serve as this mesh's base offsets, so they must be read before
  // append_surface adds its data. The indices passed here still count from this mesh's own first
  // vertex, matching `positions`.
  application::MeshletData meshlets = application::MeshletBuilder::build_meshlets(
      positions, indices, uint32_t(repository.surface_draws.size()), uint32_t(repository.meshlet_vertex_indices.size()),
      uint32_t(repository.meshlet_triangle_indices.size()));
  const auto vertex_offset = uint32_t(repository.vertex_positions.size());
  // From here on the indices refer to the shared vertex array: with 171 vertices already stored,
  // local index 5 becomes 176. Shifting them before build_meshlets would make them point past the
  // end of `positions`.
  for (uint32_t& index : indices) index += vertex_offset;
  foundation::MeshSurface surface =
      application::MeshBuilder::append_surface(positions, attributes, indices, meshlets, repository);
  surface.material = 0;
  factory.create_mesh({surface}, "Benchmark Sphere");
  // Relies on create_mesh adding its mesh at the end of the list.
  return repository.meshes.size() - 1;
}

glm::vec3 node_position(int i, int j, int k) {
  // Centres the grid on the origin: half is 7.5, so index 0 lands at -22.5 and index 15 at 22.5.
  // The nodes nearest to an axis are 1.5 off it in both other directions, about 2.1 away, so a
  // camera on the z axis is never inside a unit sphere.
  const float half = 0.5f * float(kGrid - 1);
  return kSpacing * glm::vec3(float(i) - half, float(j) - half, float(k) - half);
}

// Share of the grid's spheres (radius `radius`) inside the camera's frustum,
// as placed by the camera at `eye` looking down -z.
float visible_share(glm::vec3 eye, float fovy, float radius) {
  const glm::mat4 view = glm::lookAt(eye, eye + glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
  // Only the field of view comes from the scene's camera; near and far are fixed here. The far
  // plane lies well behind the grid from every position main tries, so it rejects nothing.
  glm::mat4 proj = glm::perspective(fovy, float(kWidth) / float(kHeight), 0.1f, 1000.0f);
  // Vulkan's clip space has y pointing down, while glm::perspective assumes it points up.
  proj[1][1] *= -1.0f;
  // Made from the projection alone, so the planes are in view space; that is why each centre below
  // goes through `view` first.
  const auto planes = application::frustum_planes(proj);
  int inside = 0;
  for (int i = 0; i < kGrid; ++i) {
    for (int j = 0; j < kGrid; ++j) {
      for (int k = 0; k < kGrid; ++k) {
        const glm::vec3 c = glm::vec3(view * glm::vec4(node_position(i, j, k), 1.0f));
        bool in = true;
        // With unit normals pointing inwards, the left side is the centre's signed distance to the
        // plane. A sphere is rejected only when it lies wholly behind one plane: at radius 1, a
        // distance of -0.8 still counts as inside and -1.2 does not. Near the frustum's edges a
        // sphere just outside can pass all the tests, so the share leans slightly high.
        for (const auto& p : planes) in = in && glm::dot(glm::vec3(p), c) + p.w >= -radius;
        inside += in ? 1 : 0;
      }
    }
  }
  return float(inside) / float(kGrid * kGrid * kGrid);
}

template <typename T>
std::vector<T> read_mapped(foundation::IGpu& gpu, const foundation::BufferInstance& buffer, size_t count) {
  // `count` is in records, not bytes. T must have exactly the layout the GPU wrote and be
  // trivially copyable, since the bytes are copied as they are.
  std::vector<T> records(count);
  // When culling kept nothing there is nothing to map.
  if (count == 0) return records;
  void* data = nullptr;
  foundation::vk_check(gpu.getAllocator()->map_memory(buffer.get_allocation(), &data), "map for read-back");
  std::memcpy(records.data(), data, count * sizeof(T));
  gpu.getAllocator()->unmap_memory(buffer.get_allocation());
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for text that is no number, which max raises to 1; the statistics at the end
  // need at least one measured frame.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  // Set before the window and the GPU are initialized, so that their start-up finds these values.
  foundation::EngineConfig& config = foundation::EngineConfig::get();
  config.windowedWidth = kWidth;
  config.windowedHeight = kHeight;
  config.useValidationLayers = false;
  config.enableVulkanRayTracing = false;

  application::Window window;
  window.init();
  graphics::Gpu gpu;
  gpu.init(&window);
  auto allocator = std::make_unique<graphics::ResourceAllocator>(&gpu);
  foundation::Repository repository;
  // The frame provider is given this counter's address, so the counter has to outlive the scene's
  // use of it. Nothing in main advances it.
  uint64_t frame_number = 0;
  foundation::FrameProvider frame_provider{&frame_number};
  application::SceneManager scene;
  scene.init(&gpu, allocator.get(), &repository, &frame_provider);

  // The scene: one sphere on every node of a 16³ grid.
  application::ComponentFactory& factory = scene.component_factory();
  // A single mesh is shared by all entities: the draws differ in their transforms, not in their
  // geometry.
  const uint64_t mesh = add_mesh(repository, factory);
  for (int i = 0; i < kGrid; ++i) {
    for (int j = 0; j < kGrid; ++j) {
      for (int k = 0; k < kGrid; ++k) {
        const auto entity =
            factory.create_entity("Sphere", node_position(i, j, k), glm::identity<glm::quat>(), 1.0f).first;
        factory.link_entity_to_parent(entity, scene.root_entity());
        repository.mesh_components.emplace(entity, foundation::MeshComponent{true, mesh});
      }
    }
  }

  // The camera looks down -z from the grid's axis, moved until it sees about a tenth.
  auto& camera = repository.camera_components.begin()->second;
  // std::get throws if the camera's projection is not a perspective one, and likewise below if its
  // controller is not a free-fly camera.
  const float fovy = std::get<foundation::PerspectiveProjection>(camera.projection).fovy;
  glm::vec3 eye(0.0f);
  // Further from the target than any real share, which is at most 1, so the first position tried
  // always replaces it.
  float best = 2.0f;
  // 0.25 is exact in binary, so z gathers no rounding error and the loop tries 241 positions, 30
  // included. At -30 the whole grid is behind the camera and the share is 0; at 30 the camera
  // stands in front of the grid. The strict comparison keeps the lowest z among equally good ones.
  for (float z = -30.0f; z <= 30.0f; z += 0.25f) {
    const float share = visible_share(glm::vec3(0.0f, 0.0f, z), fovy, 1.0f);
    if (std::abs(share - kTargetFraction) < std::abs(best - kTargetFraction)) {
      best = share;
      eye = glm::vec3(0.0f, 0.0f, z);
    }
  }
  auto& controller = std::get<foundation::FreeFlyCamera>(camera.controller);
  controller.position = eye;
  controller.orientation = foundation::look_at_orientation(eye, eye + glm::vec3(0, 0, -1), controller.up);
  // The only scene update in the program: no time passes and no input arrives, so just the new
  // camera pose takes effect, and every measured frame draws the same view. The aspect ratio is
  // the one visible_share assumed.
  scene.update(0.0f, foundation::UserInput{}, float(kWidth) / float(kHeight));
  allocator->task_queue().flush();

  // The two chains in the engine's order, with a timestamp around each pass.
  constexpr uint32_t kPasses = 6;
  VkQueryPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  pool_info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  // Six intervals need seven stamps: pass p runs between stamps p and p + 1.
  pool_info.queryCount = kPasses + 1;
  VkQueryPool pool = VK_NULL_HANDLE;
  foundation::vk_check(vkCreateQueryPool(gpu.getDevice(), &pool_info, nullptr, &pool), "vkCreateQueryPool");

  auto graph = std::make_unique<graphics::FrameGraph>(allocator.get());
  const foundation::MeshBuffers& b = *repository.mesh_buffers;
  const foundation::LightBuffers& lights = *repository.light_buffers;
  const auto camera_buffer = repository.per_frame_data_buffers->uniform_buffer;
  for (const auto& buffer :
       {camera_buffer, b.vertex_position_buffer, b.vertex_data_buffer, b.meshlet_buffer, b.meshlet_vertices,
        b.meshlet_triangles, b.meshlet_task_commands_buffer, b.mesh_draw_buffer, b.draw_count_buffer,
        b.group_count_buffer, repository.material_buffers->constant_buffer, lights.dir_light_buffer,
        lights.point_light_buffer, lights.view_proj_matrices}) {
    graph->add_resource(buffer);
  }
  // The lambda looks up the materials when it is called and holds `repository` by reference.
  auto pbr_textures = graph->add_resource(std::make_shared<foundation::ImageArrayInstance>(
      "PBR Textures", [&] { return repository.materials; }, 1280));
  foundation::ImageTemplate shadow_template("Shadow Map");
  shadow_template.set_image_type(foundation::TextureType::Depth, VK_FORMAT_D32_SFLOAT, foundation::ImageType::Image2D)
      .set_image_size(8192, 8192, 0);
  auto shadow_map = graph->add_resource(std::move(shadow_template), 0);
  std::array<std::shared_ptr<foundation::ImageInstance>, 3> gbuffer;
  for (int i = 0; i < 3; ++i)
    gbuffer[i] = graph->add_resource(foundation::ImageTemplate(fmt::format("G Buffer {}", i + 1)), 0);
  foundation::ImageTemplate depth_template("G Buffer Depth");
  depth_template.set_image_type(foundation::TextureType::Depth, VK_FORMAT_D32_SFLOAT, foundation::ImageType::Image2D);
  auto gbuffer_depth = graph->add_resource(std::move(depth_template), 0);

  const graphics::MeshDrawCountProvider draw_count = [&] { return int(repository.mesh_draws.size()); };
  uint32_t timestamp = 0;
  // Hands out indices 0 to 6 in the order of the calls. There must be exactly kPasses + 1 calls,
  // one before the first pass and one after each, or a stamp would fall outside the pool or a
  // query would never be written.
  const auto stamp = [&] { graph->add_pass<TimestampPass>(pool, timestamp++, kPasses + 1); };
  stamp();
  graph->add_pass<graphics::DrawCullDirectionalDepthPass>(camera_buffer, repository.material_buffers->constant_buffer,
                                                          b.meshlet_task_commands_buffer,
                                                          b.mesh_draw_buffer, b.draw_count_buffer, &gpu, draw_count);
  stamp();
  graph->add_pass<graphics::TaskSubmitDirectionalDepthPass>(b.meshlet_task_commands_buffer, b.draw_count_buffer,
                                                            b.group_count_buffer, &gpu);
  stamp();
  graph->add_pass<graphics::MeshletDirectionalDepthPass>(
      camera_buffer, lights.view_proj_matrices, lights.dir_light_buffer, lights.point_light_buffer,
      repository.material_buffers->constant_buffer, pbr_textures, b.vertex_position_buffer, b.vertex_data_buffer, b.meshlet_buffer, b.meshlet_vertices, b.meshlet_triangles,
      b.meshlet_task_commands_buffer, b.mesh_draw_buffer, b.group_count_buffer, shadow_map, &gpu);
  stamp();
  // The camera chain reuses the command, draw, count and group buffers of the shadow chain, so it
  // must come after the shadow map's meshlet pass has consumed them.
  graph->add_pass<graphics::DrawCullPass>(camera_buffer, b.meshlet_task_commands_buffer, b.mesh_draw_buffer,
                                          b.draw_count_buffer, &gpu, draw_count);
  stamp();
  graph->add_pass<graphics::TaskSubmitPass>(b.meshlet_task_commands_buffer, b.draw_count_buffer, b.group_count_buffer,
                                            &gpu);
  stamp();
  graph->add_pass<graphics::MeshletPass>(
      camera_buffer, repository.material_buffers->constant_buffer, pbr_textures, b.vertex_position_buffer,
      b.vertex_data_buffer, b.meshlet_buffer, b.meshlet_vertices, b.meshlet_triangles, b.meshlet_task_commands_buffer,
      b.mesh_draw_buffer, b.group_count_buffer, gbuffer[0], gbuffer[1], gbuffer[2], gbuffer_depth, &gpu,
      [&repository] { return foundation::camera_depth_order(repository.per_frame_data_buffers->data.proj); });
  stamp();
  graph->compile();

  // Warm-up frames first: the first touch of the shadow map and the pipelines' first use cost extra.
  const double period_ms = double(gpu.getPhysicalDeviceProperties().limits.timestampPeriod) * 1e-6;
  std::array<std::vector<double>, kPasses> times;
  for (int frame = 0; frame < frames + 3; ++frame) {
    gpu.immediateSubmit([&](VkCommandBuffer cmd) { graph->execute(cmd); });
    std::array<uint64_t, kPasses + 1> ticks{};
    // The wait flag blocks until all seven queries are available, so no stamp is read
    // half-finished.
    foundation::vk_check(vkGetQueryPoolResults(gpu.getDevice(), pool, 0, kPasses + 1, sizeof(ticks), ticks.data(),
                                               sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT),
                         "vkGetQueryPoolResults");
    // Skipped only after the read-back, so warm-up frames run exactly like measured ones.
    if (frame < 3) continue;
    // timestampPeriod is in nanoseconds per tick and the 1e-6 turns it into milliseconds: at 1 ns
    // per tick, 2,500,000 ticks are 2.5 ms.
    for (uint32_t p = 0; p < kPasses; ++p) times[p].push_back(double(ticks[p + 1] - ticks[p]) * period_ms);
  }

  // What the camera chain kept: its commands are the last in the shared buffers.
  const auto count = read_mapped<uint32_t>(gpu, *b.draw_count_buffer, 1)[0];
  const auto commands = read_mapped<foundation::MeshletTaskCommand>(gpu, *b.meshlet_task_commands_buffer, count);
  // A draw can be split over several task commands, so a set is needed to count it once; the
  // meshlets of its commands simply add up.
  std::set<uint32_t> kept_draws;
  uint64_t kept_meshlets = 0;
  for (const auto& command : commands) {
    kept_draws.insert(command.draw_index);
    kept_meshlets += command.meshlet_count;
  }
  uint64_t total_meshlets = 0;
  for (const auto& draw : repository.mesh_draws) total_meshlets += draw.meshlet_count;

  // Must stay in the order in which the passes were added above, since times[p] is matched to
  // names[p] by position alone.
  const char* names[kPasses] = {"Draw Cull Directional Depth Pass",
                                "Task Submit Directional Depth Pass",
                                "Meshlet Directional Depth Pass",
                                "Draw Cull Pass",
                                "Task Submit Pass",
                                "Meshlet Pass"};
  // The index array holds the one shared sphere, so its triangles are multiplied by the number of
  // draws: 4096 * 252 = 1,032,192.
  fmt::print("Scene: {} draws, {} triangles, {} meshlets; {}x{}, shadow map 8192x8192; {} frames after 3 warm-up\n",
             repository.mesh_draws.size(), repository.mesh_draws.size() * (repository.indices.size() / 3),
             total_meshlets, kWidth, kHeight, frames);
  fmt::print("{:<36} {:>10} {:>10} {:>10}\n", "pass", "median ms", "min ms", "max ms");
  for (uint32_t p = 0; p < kPasses; ++p) {
    // Sorts a copy. For an even number of frames the median printed is the upper of the two middle
    // values: with 20 frames, sorted[10], the eleventh smallest.
    auto sorted = times[p];
    std::sort(sorted.begin(), sorted.end());
    fmt::print("{:<36} {:>10.3f} {:>10.3f} {:>10.3f}\n", names[p], sorted[sorted.size() / 2], sorted.front(),
               sorted.back());
  }
  fmt::print("Camera chain keeps {} of {} draws ({:.1f} %) and {} of {} meshlets ({:.1f} %) in {} task commands\n",
             kept_draws.size(), repository.mesh_draws.size(),
             100.0 * double(kept_draws.size()) / double(repository.mesh_draws.size()), kept_meshlets, total_meshlets,
             100.0 * double(kept_meshlets) / double(total_meshlets), count);
  uint64_t shadow_commands = 0;
  // Computed rather than read back, because the camera chain has overwritten the shadow chain's
  // commands. A command covers up to 64 meshlets and the division rounds up: 64 meshlets take one
  // command, 65 take two.
  for (const auto& draw : repository.mesh_draws) shadow_commands += (draw.meshlet_count + 63) / 64;
  fmt::print("Shadow chain keeps every draw: {} draws, {} meshlets in {} task commands\n", repository.mesh_draws.size(),
             total_meshlets, shadow_commands);

  // Nothing may be destroyed while the device still uses it. After the wait, the graph goes before
  // the pool its timestamp passes refer to, the scene before the allocator, and the GPU once
  // everything made from it is gone.
  vkDeviceWaitIdle(gpu.getDevice());
  graph->cleanup();
  vkDestroyQueryPool(gpu.getDevice(), pool, nullptr);
  scene.cleanup();
  allocator->cleanup();
  gpu.cleanup();
  SDL_DestroyWindow(window.handle);
  window.handle = nullptr;
  return 0;
}
