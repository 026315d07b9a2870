#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "foundation/gpu_records.hpp"
#include "graphics/passes/draw_cull_passes.hpp"
#include "graphics/passes/meshlet_directional_depth_pass.hpp"
#include "graphics/passes/meshlet_pass.hpp"
#include "graphics/passes/task_submit_passes.hpp"
#include "support/meshlet_scene_fixture.hpp"

namespace velmora::testing {

// The GPU-driven geometry chains on the device: the meshlet scene, its
// buffers registered with the frame graph, and the culling, task submission
// and meshlet passes added in the engine's order, with a snapshot pass that
// keeps what a chain counted before the next chain reuses the buffers.
class GeometryChainFixture : public MeshletSceneFixture {
 protected:
  void SetUp() override;

  // What the culling passes' provider returns; the scene's draws by default.
  std::function<int()> mesh_draw_count = [this] { return int(repository_.mesh_draws.size()); };

  std::shared_ptr<graphics::DrawCullDirectionalDepthPass> add_shadow_cull();
  std::shared_ptr<graphics::DrawCullPass> add_camera_cull();
  std::shared_ptr<graphics::TaskSubmitDirectionalDepthPass> add_shadow_task_submit();
  std::shared_ptr<graphics::TaskSubmitPass> add_camera_task_submit();
  // The meshlet passes on the fixture's targets ("Shadow Map", the G-buffer),
  // each followed by a depth reader.
  std::shared_ptr<graphics::MeshletDirectionalDepthPass> add_shadow_meshlets();
  std::shared_ptr<graphics::MeshletPass> add_camera_meshlets();
  // All six passes in the engine's order.
  void add_both_chains();
  // Copies the count and group count buffers into slot `slot` when it runs.
  void add_snapshot(uint32_t slot);
  void compile();

  // The scene's materials written, geometry uploaded, draws rebuilt and
  // textures uploaded; task commands and group counts are left to the passes.
  void update_scene();
  // Mesh draws written straight into the mesh-draw buffer (no scene graph).
  void write_mesh_draws(const std::vector<foundation::MeshDraw>& draws);
  void write_command_count(uint32_t count);
  void write_task_commands(const std::vector<foundation::MeshletTaskCommand>& commands);

  // The main list's count, and the whole count record.
  uint32_t command_count();
  foundation::DrawCommandCounts command_counts();
  foundation::MeshTaskGroupCount group_count(uint32_t list = foundation::kMainList);
  // The first `count` commands of a list (the masked list's from the buffer's end).
  std::vector<foundation::MeshletTaskCommand> read_task_commands(uint32_t count,
                                                                 uint32_t list = foundation::kMainList);
  struct Counts {
    uint32_t commands = 0;
    foundation::MeshTaskGroupCount groups;
  };
  Counts snapshot(uint32_t slot);

  const foundation::MeshBuffers& buffers() const { return *repository_.mesh_buffers; }

  std::shared_ptr<foundation::ImageInstance> gbuffer_[3];
  std::shared_ptr<foundation::ImageInstance> gbuffer_depth_;
  std::shared_ptr<foundation::BufferInstance> gbuffer_depth_texels_;
  std::shared_ptr<foundation::ImageInstance> shadow_map_;
  std::shared_ptr<foundation::BufferInstance> shadow_texels_;

 private:
  std::shared_ptr<foundation::BufferInstance> snapshots_;
};

// The command set a test compares: order is the device's, so sorted.
std::vector<foundation::MeshletTaskCommand> sorted(std::vector<foundation::MeshletTaskCommand> commands);

}  // namespace velmora::testing

// For comparing and printing commands in tests (found by argument lookup).
namespace velmora::foundation {
bool operator==(const MeshletTaskCommand& a, const MeshletTaskCommand& b);
std::ostream& operator<<(std::ostream& out, const MeshletTaskCommand& command);
}  // namespace velmora::foundation
