/*
 * Tests the compute pass that turns a command count into task workgroup counts, and then the task
 * shader launched with them. The first test looks only at the bindings the two submit passes
 * declare. The others build a chain of passes, compile it, write the inputs into mapped buffers,
 * draw, and read the results back, in that order. The launch tests end in a pass that counts how
 * often each meshlet arrives, so a lost or repeated command shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/passes/meshlet_geometry.hpp"
#include "graphics/passes/task_submit_passes.hpp"
#include "support/geometry_chain_fixture.hpp"

namespace velmora {
namespace {

using namespace foundation;

// Reads the mesh shader limits by chaining their struct to the general properties query.
VkPhysicalDeviceMeshShaderPropertiesEXT mesh_shader_limits(VkPhysicalDevice device) {
  VkPhysicalDeviceMeshShaderPropertiesEXT limits{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_PROPERTIES_EXT};
  VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  // The chain must be in place before the call, because the driver fills only the structs it can
  // reach through pNext.
  properties.pNext = &limits;
  vkGetPhysicalDeviceProperties2(device, &properties);
  return limits;
}

class TaskSubmitPassTest : public testing::GeometryChainFixture {};

TEST_F(TaskSubmitPassTest, ReadsTheCommandsAndTheCountAndWritesTheGroupCount) {
  ::testing::internal::CaptureStdout();
  const MeshBuffers& b = buffers();
  // The passes are built directly and not added to a graph, as their declared bindings are all
  // that is checked.
  graphics::TaskSubmitDirectionalDepthPass shadow(b.meshlet_task_commands_buffer, b.draw_count_buffer,
                                                  b.group_count_buffer, &gpu_);
  graphics::TaskSubmitPass camera(b.meshlet_task_commands_buffer, b.draw_count_buffer, b.group_count_buffer, &gpu_);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Compiling Render Pass: Task Submit Directional Depth Pass\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Compiling Render Pass: Task Submit Pass\n"), std::string::npos) << output;
  // Both passes share a base class and must declare the same bindings, so one loop checks them
  // through base pointers.
  for (graphics::TaskSubmitPassBase* pass :
       {static_cast<graphics::TaskSubmitPassBase*>(&shadow), static_cast<graphics::TaskSubmitPassBase*>(&camera)}) {
    SCOPED_TRACE(pass->name());
    const auto reads = pass->get_resources(ResourceUsage::Read);
    // An ASSERT, since the elements are indexed below.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].resource, b.meshlet_task_commands_buffer);
    EXPECT_EQ(reads[0].binding, 5u);
    EXPECT_EQ(reads[1].resource, b.draw_count_buffer);
    EXPECT_EQ(reads[1].binding, 7u);
    const auto writes = pass->get_resources(ResourceUsage::Write);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].resource, b.group_count_buffer);
    EXPECT_EQ(writes[0].binding, 8u);
    for (const auto& binding : pass->bindings().buffer_bindings) {
      EXPECT_EQ(binding.set, 0u);
      EXPECT_EQ(binding.stage_flags, VK_SHADER_STAGE_COMPUTE_BIT);
      EXPECT_EQ(binding.descriptor_type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    }
    // The pass takes no push constants; its input arrives through the two buffers it reads.
    EXPECT_EQ(pass->bindings().push_constant_range.size, 0u);
    EXPECT_EQ(pass->get_descriptor_buffers().size(), 1u);
  }
  // No graph owns these local passes, so the test releases their resources itself.
  shadow.cleanup();
  camera.cleanup();
}

// One task workgroup per command: x holds up to 65535 (the limit of x that
// every mesh-shader device offers), y the rows that the rest needs, and the
// count itself sits after them for the task shader. A count past the 131072
// commands the buffer holds is held to them.
TEST_F(TaskSubmitPassTest, TurnsTheCountIntoTheGroupCountsTheTaskShadersExpect) {
  add_camera_task_submit();
  compile();
  const auto limits = mesh_shader_limits(gpu_.getPhysicalDevice());
  struct Case {
    uint32_t count;
    // The values expected in x, y, z and task_count, in that order.
    MeshTaskGroupCount groups;
  };
  // Rows are the count divided by 65535, rounded up, and at least 1. So 70000 takes 2 rows, and
  // 131072 takes 3 because two rows hold only 131070. A count of 0 keeps y at 1, but x is 0, so
  // nothing is launched. 200000 is first held to 131072 and then gives the same groups as that
  // count.
  const Case cases[] = {{0, {0, 1, 1, 0}},
                        {5, {5, 1, 1, 5}},
                        {65535, {65535, 1, 1, 65535}},
                        {70000, {65535, 2, 1, 70000}},
                        {131072, {65535, 3, 1, 131072}},
                        {200000, {65535, 3, 1, 131072}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Filled with a value no case expects, so a field the shader failed to write can't pass on
    // what the previous case left there.
    const MeshTaskGroupCount stale{9, 9, 9, 9};
    buffers().group_count_buffer->copy_to_mapped(gpu_.getAllocator(), &stale, sizeof(stale));
    write_command_count(c.count);
    draw();
    const MeshTaskGroupCount g = group_count();
    EXPECT_EQ(g.x, c.groups.x);
    EXPECT_EQ(g.y, c.groups.y);
    EXPECT_EQ(g.z, c.groups.z);
    EXPECT_EQ(g.task_count, c.groups.task_count);
    // A launch the device accepts.
    EXPECT_LE(g.x, limits.maxTaskWorkGroupCount[0]);
    EXPECT_LE(g.y, limits.maxTaskWorkGroupCount[1]);
    // Multiplied in 64 bits, so that a wrong and very large result doesn't wrap at 32 bits and
    // slip under the limit.
    EXPECT_LE(uint64_t(g.x) * g.y * g.z, limits.maxTaskWorkGroupTotalCount);
  }
}

// The meshlet passes' task shader behind a mesh shader that only counts the
// meshlets handed to it (tests/shaders/count_meshlets.mesh).
class CountingMeshletPass final : public graphics::PipelinePass {
 public:
  // Binds the camera in set 0 and the hit counters in set 1, adds the geometry, and builds the
  // pipeline right away.
  CountingMeshletPass(const std::shared_ptr<BufferInstance>& camera, const std::shared_ptr<BufferInstance>& hits,
                      const graphics::MeshletGeometryBuffers& geometry, const std::shared_ptr<ImageInstance>& depth,
                      IGpu* gpu)
      : PipelinePass("Counting Meshlet Pass", gpu) {
    graphics::PassBindings bindings;
    bindings
        .add_buffer_binding(0, 0, camera, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                            VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT)
        .add_buffer_binding(1, 0, hits, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                            VK_SHADER_STAGE_MESH_BIT_EXT);
    graphics::add_geometry_bindings(bindings, geometry);
    // The range must have the size of the struct that execute pushes, and be visible to both
    // stages named here.
    bindings.push_constant_range = {VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT, 0,
                                    sizeof(graphics::MeshletPushConstants)};
    bindings.add_attachment(depth, 0);
    // Has to come before the pipeline is built, because the builder is given the member and the
    // local is empty afterwards.
    bindings_ = std::move(bindings);
    graphics::build_meshlet_pipeline(pass_pipeline_, bindings_, "geometry.task.spv", "test/count_meshlets.mesh.spv",
                                     "test/no_output.frag.spv");
  }

  // Word 0 set: the task shader culls no meshlet, as for the shadow map.
  void execute(VkCommandBuffer cmd) override {
    graphics::record_meshlet_draw(cmd, pass_pipeline_, bindings_, graphics::DepthOrder::NearestHighest, std::nullopt,
                                  graphics::MeshletPushConstants{1, foundation::kMainList, {0, 0}});
  }
};

// Adds the counting pass to the geometry chain. A test calls make_chain first, then writes its
// commands and count, and then calls draw_and_count.
class TaskLaunchTest : public testing::GeometryChainFixture {
 protected:
  // More than the 75000 commands the largest test writes, so a meshlet drawn by mistake still has
  // a counter of its own to show up in.
  static constexpr uint32_t kMeshlets = 140000;

  void make_chain() {
    // Host-visible and coherent memory lets the test clear and read the counters through the
    // mapping without explicit flushes.
    hits_ = graph_->add_resource(allocator_->create_buffer(
        BufferTemplate("Meshlet Hits", kMeshlets * sizeof(uint32_t), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                       MemoryUsage::Auto, ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT,
                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0)));
    // Added before the counting pass, which launches with the group counts this one writes.
    add_camera_task_submit();
    const auto g = geometry_buffers();
    ::testing::internal::CaptureStdout();
    graph_->add_pass<CountingMeshletPass>(
        camera_, hits_, graphics::MeshletGeometryBuffers{g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]},
        add_target("Depth", true, 4), &gpu_);
    ::testing::internal::GetCapturedStdout();
    // Comes last, once every pass and resource has been added.
    compile();
  }

  // How often each meshlet was handed to the mesh shader.
  std::vector<uint32_t> draw_and_count() {
    // Cleared before each draw, so that the counts are those of this draw alone.
    const std::vector<uint32_t> zeros(kMeshlets, 0);
    hits_->copy_to_mapped(gpu_.getAllocator(), zeros.data(), zeros.size() * sizeof(uint32_t));
    draw();
    const auto bytes = read_mapped(*hits_, kMeshlets * sizeof(uint32_t));
    std::vector<uint32_t> hits(kMeshlets);
    std::memcpy(hits.data(), bytes.data(), bytes.size());
    return hits;
  }

  // One 32-bit counter per meshlet, indexed by meshlet number. It is null until make_chain has
  // run.
  std::shared_ptr<BufferInstance> hits_;
};

// 70000 commands need two rows of task workgroups; each command's meshlet
// reaches the mesh shader exactly once, and the commands past the count (and
// the workgroups past it in the second row) hand on nothing.
TEST_F(TaskLaunchTest, ATwoRowLaunchDrawsEachCommandExactlyOnce) {
  make_chain();
  constexpr uint32_t kCommands = 70000;
  std::vector<MeshletTaskCommand> commands;
  // Each command has a run of one meshlet, its own index. The 5000 commands past the count are
  // well formed too, so a task shader that ignored the count would raise counters 70000 to 74999.
  for (uint32_t i = 0; i < kCommands + 5000; ++i) commands.push_back({i, i, 1, 0});
  write_task_commands(commands);
  write_command_count(kCommands);
  const auto hits = draw_and_count();
  const MeshTaskGroupCount groups = group_count();
  // With a single row, the test would never reach the commands from 65535 on. The second row holds
  // 4465 of them, and its other workgroups must draw nothing.
  ASSERT_EQ(groups.y, 2u) << "the launch must take two rows";
  // ASSERT stops at the first wrong meshlet instead of printing thousands of failures.
  for (uint32_t i = 0; i < kCommands; ++i) ASSERT_EQ(hits[i], 1u) << "meshlet " << i;
  for (uint32_t i = kCommands; i < kMeshlets; ++i) ASSERT_EQ(hits[i], 0u) << "meshlet " << i;
}

// Runs of 1 to 64 meshlets: every meshlet of a run once, none beyond it.
TEST_F(TaskLaunchTest, EachCommandHandsOnTheMeshletsOfItsRun) {
  make_chain();
  // The offsets lie 100 apart and no run is longer than 64, so there are gaps that must stay at 0:
  // the run of 17 at 100 covers 100 to 116, and a hit on 117 would be one too many.
  const std::vector<MeshletTaskCommand> commands = {{0, 0, 1, 0},    {1, 100, 17, 0}, {2, 200, 63, 0},
                                                    {3, 300, 64, 0}, {4, 400, 64, 0}, {5, 500, 64, 0}};
  write_task_commands(commands);
  write_command_count(5);  // the sixth is stale
  const auto hits = draw_and_count();
  std::vector<uint32_t> expected(kMeshlets, 0);
  // Only the five counted commands enter the expectation, so meshlets 500 to 563 of the sixth must
  // stay at 0.
  for (size_t c = 0; c < 5; ++c) {
    for (uint32_t m = 0; m < commands[c].meshlet_count; ++m) expected[commands[c].meshlet_offset + m] = 1;
  }
  // The first 1000 counters are enough, since the last run, the stale one included, ends at 563.
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(hits[i], expected[i]) << "meshlet " << i;
}

}  // namespace
}  // namespace velmora
