#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <glm/gtx/quaternion.hpp>
#include <string>
#include <vector>

#include "graphics/passes/draw_cull_passes.hpp"
#include "support/command_recorder.hpp"
#include "support/dispatch_recorder.hpp"
#include "support/geometry_chain_fixture.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora {
namespace {

using namespace foundation;
using testing::sorted;

// The camera of every test here: at (0, 0, 3) looking at the origin, 60
// degrees square, near 0.1, far 100. In view space z_v = z - 3, and a point
// is inside the side planes while |x_v| and |y_v| stay below tan(30°) (-z_v).

MeshDraw make_draw(glm::vec3 position, glm::vec3 center, float radius, uint32_t meshlet_offset, uint32_t meshlet_count,
                   glm::quat rotation = glm::identity<glm::quat>(), float scale = 1.0f) {
  MeshDraw draw;
  draw.position = position;
  draw.scale = scale;
  draw.rotation = rotation;
  draw.center = center;
  draw.radius = radius;
  draw.meshlet_offset = meshlet_offset;
  draw.meshlet_count = meshlet_count;
  return draw;
}

// The commands that a kept draw at `index` must give: one per run of up to 64
// consecutive meshlets, in order.
void append_runs(std::vector<MeshletTaskCommand>& commands, uint32_t index, const MeshDraw& draw) {
  for (uint32_t first = 0; first < draw.meshlet_count; first += 64) {
    commands.push_back({index, draw.meshlet_offset + first, std::min(64u, draw.meshlet_count - first), 0});
  }
}

struct CullCase {
  const char* name;
  MeshDraw draw;
  bool in_camera_view;  // worked out by hand from the sphere and the frustum
};

// Signed distance of a view-space point from the left plane, whose inward
// normal is (cos 30°, 0, -sin 30°): a centre at x_v = -2.5, z_v = -3 lies
// 0.665 outside it.
const std::vector<CullCase>& cull_cases() {
  static const std::vector<CullCase> cases = {
      {"inside", make_draw({0, 0, 0}, {0, 0, 0}, 0.5f, 0, 3), true},
      {"far_left", make_draw({-10, 0, 0}, {0, 0, 0}, 1.0f, 100, 5), false},
      {"above", make_draw({0, 10, 0}, {0, 0, 0}, 1.0f, 200, 2), false},
      {"behind_the_camera", make_draw({0, 0, 6}, {0, 0, 0}, 1.0f, 300, 4), false},
      {"beyond_the_far_plane", make_draw({0, 0, -200}, {0, 0, 0}, 10.0f, 400, 1), false},
      // 0.665 outside the left plane: a radius of 1 reaches in, 0.5 does not.
      {"straddles_the_left_plane", make_draw({-2.5f, 0, 0}, {0, 0, 0}, 1.0f, 500, 7), true},
      {"just_outside_the_left_plane", make_draw({-2.5f, 0, 0}, {0, 0, 0}, 0.5f, 600, 7), false},
      // The scale doubles the radius to 1.
      {"scaled_radius_reaches_in", make_draw({-2.5f, 0, 0}, {0, 0, 0}, 0.5f, 700, 2, glm::identity<glm::quat>(), 2.0f),
       true},
      // Centre 0.3 behind the near plane, radius 0.5.
      {"straddles_the_near_plane", make_draw({0, 0, 3.2f}, {0, 0, 0}, 0.5f, 800, 1), true},
      // Mesh-space centre (10, 0, 0) turned a quarter about y lands at (0, 0, -10).
      {"turned_into_view",
       make_draw({0, 0, 0}, {10, 0, 0}, 1.0f, 900, 6, glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0))), true},
      // Centre (1, 0, 0) scaled by 3 lands at (3, 0, 0), 1.1 outside the right
      // plane; the radius grows to 0.9 only.
      {"scaled_out_of_view", make_draw({0, 0, 0}, {1, 0, 0}, 0.3f, 1000, 3, glm::identity<glm::quat>(), 3.0f), false},
      {"sixty_four_meshlets", make_draw({0.5f, 0, -1}, {0, 0, 0}, 0.5f, 1100, 64), true},
      {"sixty_five_meshlets", make_draw({-0.5f, 0, -1}, {0, 0, 0}, 0.5f, 1200, 65), true},
      {"two_hundred_meshlets", make_draw({0, 0.5f, -2}, {0, 0, 0}, 0.5f, 1300, 200), true},
      {"two_hundred_meshlets_out_of_view", make_draw({0, -20, -2}, {0, 0, 0}, 0.5f, 1600, 200), false},
      {"no_meshlets", make_draw({0, 0, 0}, {0, 0, 0}, 0.5f, 1900, 0), true},
  };
  return cases;
}

class DrawCullPassTest : public testing::GeometryChainFixture {
 protected:
  std::vector<MeshDraw> table_draws() {
    std::vector<MeshDraw> draws;
    for (const auto& c : cull_cases()) draws.push_back(c.draw);
    return draws;
  }
};

TEST_F(DrawCullPassTest, DeclaresTheCameraTheDrawBuffersAndTheCount) {
  const auto shadow = add_shadow_cull();
  const auto camera = add_camera_cull();
  // add_* swallow the output: build one more of each to see it.
  const MeshBuffers& b = buffers();
  ::testing::internal::CaptureStdout();
  const auto materials = repository_.material_buffers->constant_buffer;
  graphics::DrawCullDirectionalDepthPass shadow_copy(camera_, materials, b.meshlet_task_commands_buffer,
                                                     b.mesh_draw_buffer, b.draw_count_buffer, &gpu_, [] { return 0; });
  graphics::DrawCullPass camera_copy(camera_, b.meshlet_task_commands_buffer, b.mesh_draw_buffer, b.draw_count_buffer,
                                     &gpu_, [] { return 0; });
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Compiling Render Pass: Draw Cull Directional Depth Pass\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Compiling Render Pass: Draw Cull Pass\n"), std::string::npos) << output;
  shadow_copy.cleanup();
  camera_copy.cleanup();

  for (graphics::DrawCullPassBase* pass : {static_cast<graphics::DrawCullPassBase*>(shadow.get()),
                                           static_cast<graphics::DrawCullPassBase*>(camera.get())}) {
    SCOPED_TRACE(pass->name());
    auto reads = pass->get_resources(ResourceUsage::Read);
    // The shadow chain's culling reads the materials too, to set masked casters apart.
    const bool shadow_chain = pass == shadow.get();
    ASSERT_EQ(reads.size(), shadow_chain ? 3u : 2u);
    EXPECT_EQ(reads[0].resource, camera_);
    EXPECT_EQ(reads[0].set, 0u);
    EXPECT_EQ(reads[0].binding, 0u);
    EXPECT_EQ(reads[0].descriptor_type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    if (shadow_chain) {
      EXPECT_EQ(reads[1].resource, materials);
      EXPECT_EQ(reads[1].set, 0u);
      EXPECT_EQ(reads[1].binding, 1u);
      EXPECT_EQ(reads[1].descriptor_type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
      reads.erase(reads.begin() + 1);
    }
    EXPECT_EQ(reads[1].resource, b.mesh_draw_buffer);
    EXPECT_EQ(reads[1].set, 1u);
    EXPECT_EQ(reads[1].binding, 6u);
    const auto writes = pass->get_resources(ResourceUsage::Write);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].resource, b.meshlet_task_commands_buffer);
    EXPECT_EQ(writes[0].binding, 5u);
    EXPECT_EQ(writes[1].resource, b.draw_count_buffer);
    EXPECT_EQ(writes[1].binding, 7u);
    for (const auto& binding : pass->bindings().buffer_bindings) {
      EXPECT_EQ(binding.stage_flags, VK_SHADER_STAGE_COMPUTE_BIT);
      if (binding.set == 1) {
        EXPECT_EQ(binding.descriptor_type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
      }
    }
    EXPECT_EQ(pass->bindings().push_constant_range.stageFlags, VK_SHADER_STAGE_COMPUTE_BIT);
    EXPECT_EQ(pass->bindings().push_constant_range.offset, 0u);
    EXPECT_EQ(pass->bindings().push_constant_range.size, 16u);
    EXPECT_EQ(pass->get_descriptor_buffers().size(), 2u);
  }
}

void note_fill(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size, uint32_t value) {
  testing::CommandRecorder::note(size == VK_WHOLE_SIZE && offset == 0 && value == 0
                                     ? "fill " + std::to_string(reinterpret_cast<uintptr_t>(buffer))
                                     : "other fill");
}

// The count's fill is a transfer between compute shaders: it waits for the
// ones that used the count last and the culling waits for it, through barriers
// on the count buffer alone, not on every access of the device.
TEST_F(DrawCullPassTest, TheCountsFillIsOrderedBetweenComputeShadersOnTheCountAlone) {
  const auto pass = add_camera_cull();
  const VkBuffer count = buffers().draw_count_buffer->buffer.buffer_handle;
  testing::CommandRecorder recorder;
  testing::ScopedVulkanHook<PFN_vkCmdFillBuffer> fill(vkCmdFillBuffer, &note_fill);
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) { pass->execute(cmd); });

  // The immediate submission fences the pass off with barriers of its own: the
  // pass's commands are the fill and its neighbours.
  const auto& all = recorder.commands();
  const std::string filled = "fill " + std::to_string(reinterpret_cast<uintptr_t>(count));
  const auto fill_at = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.text == filled; });
  ASSERT_NE(fill_at, all.end());
  ASSERT_TRUE(fill_at != all.begin() && fill_at + 1 != all.end());
  EXPECT_EQ(fill_at->kind, testing::CommandRecorder::Command::Kind::Note);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& c) { return c.text.rfind("fill", 0) == 0; }), 1);
  const std::vector<testing::CommandRecorder::Command> commands(fill_at - 1, fill_at + 2);
  const auto only_count = [&](const testing::CommandRecorder::Command& barrier) -> const VkBufferMemoryBarrier2& {
    EXPECT_EQ(barrier.kind, testing::CommandRecorder::Command::Kind::Barrier);
    EXPECT_TRUE(barrier.memory_barriers.empty());
    EXPECT_TRUE(barrier.image_barriers.empty());
    EXPECT_EQ(barrier.buffer_barriers.size(), 1u);
    return barrier.buffer_barriers.at(0);
  };
  const VkBufferMemoryBarrier2& before = only_count(commands[0]);
  EXPECT_EQ(before.buffer, count);
  EXPECT_EQ(before.size, VK_WHOLE_SIZE);
  EXPECT_EQ(before.srcStageMask, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT);
  EXPECT_EQ(before.srcAccessMask, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
  EXPECT_EQ(before.dstStageMask, VK_PIPELINE_STAGE_2_TRANSFER_BIT);
  EXPECT_EQ(before.dstAccessMask, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  const VkBufferMemoryBarrier2& after = only_count(commands[2]);
  EXPECT_EQ(after.buffer, count);
  EXPECT_EQ(after.size, VK_WHOLE_SIZE);
  EXPECT_EQ(after.srcStageMask, VK_PIPELINE_STAGE_2_TRANSFER_BIT);
  EXPECT_EQ(after.srcAccessMask, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  EXPECT_EQ(after.dstStageMask, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT);
  EXPECT_EQ(after.dstAccessMask, VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
}

// The camera chain keeps the draws whose sphere meets the frustum, the shadow
// chain every draw; each kept draw gives one command per run of 64 meshlets.
TEST_F(DrawCullPassTest, EachChainWritesExactlyTheCommandsOfTheDrawsItKeeps) {
  add_shadow_cull();
  add_snapshot(0);
  add_camera_cull();
  compile();
  const auto draws = table_draws();
  write_mesh_draws(draws);

  std::vector<MeshletTaskCommand> camera_expected, shadow_expected;
  for (uint32_t d = 0; d < draws.size(); ++d) {
    append_runs(shadow_expected, d, draws[d]);
    if (cull_cases()[d].in_camera_view) append_runs(camera_expected, d, draws[d]);
  }
  // Runs of 64: 64 meshlets make one command, 65 two, 200 four (the last of 8).
  ASSERT_EQ(camera_expected.size(), 12u);
  ASSERT_EQ(shadow_expected.size(), 22u);

  // The shadow chain runs first; its commands are those the camera chain does
  // not overwrite, so read them in a frame of their own.
  mesh_draw_count = [&] { return int(draws.size()); };
  draw();
  const uint32_t camera_count = command_count();
  ASSERT_EQ(camera_count, camera_expected.size());
  const auto camera_commands = sorted(read_task_commands(camera_count));
  const auto expected = sorted(camera_expected);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(camera_commands[i], expected[i]) << i;
  for (uint32_t d = 0; d < draws.size(); ++d) {
    const bool drawn = std::any_of(camera_commands.begin(), camera_commands.end(),
                                   [&](const MeshletTaskCommand& c) { return c.draw_index == d; });
    EXPECT_EQ(drawn, cull_cases()[d].in_camera_view && draws[d].meshlet_count > 0) << cull_cases()[d].name;
  }
  EXPECT_EQ(snapshot(0).commands, shadow_expected.size());
}

TEST_F(DrawCullPassTest, TheShadowChainKeepsEveryDraw) {
  add_shadow_cull();
  compile();
  const auto draws = table_draws();
  write_mesh_draws(draws);
  mesh_draw_count = [&] { return int(draws.size()); };
  draw();
  std::vector<MeshletTaskCommand> expected;
  for (uint32_t d = 0; d < draws.size(); ++d) append_runs(expected, d, draws[d]);
  ASSERT_EQ(command_count(), expected.size());
  const auto commands = sorted(read_task_commands(command_count()));
  const auto wanted = sorted(expected);
  for (size_t i = 0; i < wanted.size(); ++i) EXPECT_EQ(commands[i], wanted[i]) << i;
}

// Three materials: glTF's default (opaque), an alpha-masked one and a
// blended one. Only the masked one has a cut-off, so only its casters need a
// fragment shader.
class MaskedCasterCullTest : public DrawCullPassTest {
 protected:
  void SetUp() override {
    DrawCullPassTest::SetUp();
    MaterialConfig masked;
    masked.constants.alpha_cutoff = 0.5f;
    MaterialConfig blended;
    blended.transparent = true;
    materials_of_kind_[0] = uint32_t(add_material(MaterialConfig{}));
    materials_of_kind_[1] = uint32_t(add_material(masked));
    materials_of_kind_[2] = uint32_t(add_material(blended));
    update_scene();  // writes the materials; the draws are written by hand after it
  }
  // Kind 0 opaque, 1 masked, 2 blended.
  uint32_t material(uint32_t kind) const { return materials_of_kind_[kind]; }
  bool masked(const MeshDraw& draw) const { return draw.material == materials_of_kind_[1]; }

  uint32_t materials_of_kind_[3] = {};
};

// The shadow chain puts the masked casters' commands in the masked list, at
// the buffer's end, and every other caster's in the main list; the task
// submission launches each list by its own indirect command.
TEST_F(MaskedCasterCullTest, TheShadowChainKeepsMaskedCastersInAListOfTheirOwn) {
  add_shadow_cull();
  add_shadow_task_submit();
  compile();
  auto draws = table_draws();
  for (uint32_t d = 0; d < draws.size(); ++d) draws[d].material = material(d % 3);
  write_mesh_draws(draws);
  mesh_draw_count = [&] { return int(draws.size()); };
  std::vector<MeshletTaskCommand> expected[kDrawLists];
  for (uint32_t d = 0; d < draws.size(); ++d) append_runs(expected[masked(draws[d]) ? kMaskedList : kMainList], d, draws[d]);
  ASSERT_FALSE(expected[kMainList].empty());
  ASSERT_FALSE(expected[kMaskedList].empty());

  write_command_count(54321);  // stale
  draw();
  const DrawCommandCounts counts = command_counts();
  EXPECT_EQ(counts.slots_taken, expected[kMainList].size() + expected[kMaskedList].size());
  for (uint32_t list : {kMainList, kMaskedList}) {
    SCOPED_TRACE(list);
    ASSERT_EQ(counts.commands[list], expected[list].size());
    const auto commands = sorted(read_task_commands(counts.commands[list], list));
    const auto wanted = sorted(expected[list]);
    for (size_t i = 0; i < wanted.size(); ++i) EXPECT_EQ(commands[i], wanted[i]) << i;
    const MeshTaskGroupCount groups = group_count(list);
    EXPECT_EQ(groups.x, expected[list].size());
    EXPECT_EQ(groups.y, 1u);
    EXPECT_EQ(groups.z, 1u);
    EXPECT_EQ(groups.task_count, expected[list].size());
  }
}

// The G-buffer shader runs on every surface: the camera chain keeps one list.
TEST_F(MaskedCasterCullTest, TheCameraChainKeepsMaskedSurfacesInTheMainList) {
  add_camera_cull();
  add_camera_task_submit();
  compile();
  auto draws = table_draws();
  for (uint32_t d = 0; d < draws.size(); ++d) draws[d].material = material(d % 3);
  write_mesh_draws(draws);
  mesh_draw_count = [&] { return int(draws.size()); };
  std::vector<MeshletTaskCommand> expected;
  for (uint32_t d = 0; d < draws.size(); ++d) {
    if (cull_cases()[d].in_camera_view) append_runs(expected, d, draws[d]);
  }
  draw();
  const DrawCommandCounts counts = command_counts();
  ASSERT_EQ(counts.commands[kMainList], expected.size());
  EXPECT_EQ(counts.commands[kMaskedList], 0u);
  const auto commands = sorted(read_task_commands(counts.commands[kMainList]));
  const auto wanted = sorted(expected);
  for (size_t i = 0; i < wanted.size(); ++i) EXPECT_EQ(commands[i], wanted[i]) << i;
  EXPECT_EQ(group_count(kMainList).task_count, expected.size());
  EXPECT_EQ(group_count(kMaskedList).task_count, 0u);
  EXPECT_EQ(group_count(kMaskedList).x, 0u);
}

// Twice the buffer's commands, every other draw masked: the two lists share
// the buffer's slots, so together they fill it without meeting, each holding
// only its own casters' runs, each run once.
TEST_F(MaskedCasterCullTest, TheTwoListsShareTheBufferWithoutOverlapping) {
  add_shadow_cull();
  add_shadow_task_submit();
  compile();
  std::vector<MeshDraw> draws;
  for (uint32_t d = 0; d < kMaxMeshDraws; ++d) {
    draws.push_back(make_draw({0, 0, 0}, {0, 0, 0}, 0.1f, 4096 * d, 4096));
    draws.back().material = material(d % 2);
  }
  write_mesh_draws(draws);
  mesh_draw_count = [] { return int(kMaxMeshDraws); };
  draw();
  const DrawCommandCounts counts = command_counts();
  ASSERT_EQ(counts.commands[kMainList] + counts.commands[kMaskedList], kMaxMeshletTaskCommands);
  EXPECT_GT(counts.commands[kMainList], 0u);
  EXPECT_GT(counts.commands[kMaskedList], 0u);
  std::vector<MeshletTaskCommand> all;
  for (uint32_t list : {kMainList, kMaskedList}) {
    SCOPED_TRACE(list);
    for (const MeshletTaskCommand& c : read_task_commands(counts.commands[list], list)) {
      ASSERT_LT(c.draw_index, kMaxMeshDraws) << c;
      ASSERT_EQ(masked(draws[c.draw_index]), list == kMaskedList) << c;
      ASSERT_EQ(c.meshlet_count, 64u) << c;
      ASSERT_EQ((c.meshlet_offset - 4096 * c.draw_index) % 64, 0u) << c;
      all.push_back(c);
    }
    EXPECT_EQ(group_count(list).task_count, counts.commands[list]);
  }
  all = sorted(all);
  for (size_t i = 1; i < all.size(); ++i) ASSERT_FALSE(all[i - 1] == all[i]) << "written twice: " << all[i];
}

// Both chains share the count buffer in one command buffer: each starts from
// zero, whatever the buffer held before or the other chain left.
TEST_F(DrawCullPassTest, BothChainsInOneCommandBufferCountFromZero) {
  add_shadow_cull();
  add_shadow_task_submit();
  add_snapshot(0);
  add_camera_cull();
  add_camera_task_submit();
  add_snapshot(1);
  compile();
  const auto draws = table_draws();
  write_mesh_draws(draws);
  mesh_draw_count = [&] { return int(draws.size()); };
  uint32_t shadow_commands = 0, camera_commands = 0;
  for (uint32_t d = 0; d < draws.size(); ++d) {
    const uint32_t runs = (draws[d].meshlet_count + 63) / 64;
    shadow_commands += runs;
    if (cull_cases()[d].in_camera_view) camera_commands += runs;
  }
  for (int frame = 0; frame < 2; ++frame) {
    write_command_count(54321);  // stale
    draw();
    const auto shadow = snapshot(0), camera = snapshot(1);
    EXPECT_EQ(shadow.commands, shadow_commands) << frame;
    EXPECT_EQ(shadow.groups.x, shadow_commands) << frame;
    EXPECT_EQ(shadow.groups.y, 1u) << frame;
    EXPECT_EQ(shadow.groups.task_count, shadow_commands) << frame;
    EXPECT_EQ(camera.commands, camera_commands) << frame;
    EXPECT_EQ(camera.groups.x, camera_commands) << frame;
    EXPECT_EQ(camera.groups.task_count, camera_commands) << frame;
  }
}

// n draws take (n + 63) / 64 workgroups of 64; with none the count is still
// cleared. A provider past the buffer's 4096 records is held to them.
TEST_F(DrawCullPassTest, DispatchesOneWorkgroupPer64DrawsAndClearsTheCountEvenWithNone) {
  add_camera_cull();
  compile();
  std::vector<MeshDraw> draws;
  for (uint32_t d = 0; d < kMaxMeshDraws; ++d) {
    draws.push_back(make_draw({0.0002f * float(d), 0, 0}, {0, 0, 0}, 0.1f, 7 * d, 1));  // all in view
  }
  write_mesh_draws(draws);
  struct Case {
    int provided;
    uint32_t workgroups;
    uint32_t drawn;
  };
  for (const Case c :
       {Case{0, 0, 0}, Case{64, 1, 64}, Case{65, 2, 65}, Case{4096, 64, 4096}, Case{5000, 64, 4096}, Case{-3, 0, 0}}) {
    SCOPED_TRACE(c.provided);
    mesh_draw_count = [&] { return c.provided; };
    write_command_count(777);
    testing::DispatchRecorder recorder;
    draw();
    ASSERT_EQ(recorder.dispatches().size(), 1u);
    EXPECT_EQ(recorder.dispatches()[0], (std::array<uint32_t, 3>{c.workgroups, 1, 1}));
    ASSERT_EQ(recorder.pushes().size(), 1u);
    ASSERT_EQ(recorder.pushes()[0].size(), 16u);
    uint32_t words[4];
    std::memcpy(words, recorder.pushes()[0].data(), 16);
    EXPECT_EQ(words[0], c.drawn);
    EXPECT_EQ(words[1] | words[2] | words[3], 0u);
    ASSERT_EQ(command_count(), c.drawn);
    const auto commands = sorted(read_task_commands(c.drawn));
    for (uint32_t d = 0; d < c.drawn; ++d) ASSERT_EQ(commands[d], (MeshletTaskCommand{d, 7 * d, 1, 0}));
  }
}

// 4096 draws of 4096 meshlets ask for twice the 131072 commands the buffer
// holds: it is filled, every slot with a distinct run, and the count says so.
TEST_F(DrawCullPassTest, CommandsPastTheBufferAreDroppedAndNotCounted) {
  add_camera_cull();
  add_camera_task_submit();
  compile();
  std::vector<MeshDraw> draws;
  for (uint32_t d = 0; d < kMaxMeshDraws; ++d) draws.push_back(make_draw({0, 0, 0}, {0, 0, 0}, 0.1f, 4096 * d, 4096));
  write_mesh_draws(draws);
  mesh_draw_count = [] { return int(kMaxMeshDraws); };
  draw();
  ASSERT_EQ(command_count(), kMaxMeshletTaskCommands);
  const auto commands = sorted(read_task_commands(kMaxMeshletTaskCommands));
  for (size_t i = 0; i < commands.size(); ++i) {
    const MeshletTaskCommand& c = commands[i];
    ASSERT_LT(c.draw_index, kMaxMeshDraws) << i;
    ASSERT_EQ(c.meshlet_count, 64u) << i;
    ASSERT_EQ((c.meshlet_offset - 4096 * c.draw_index) % 64, 0u) << c;
    ASSERT_LT(c.meshlet_offset - 4096 * c.draw_index, 4096u) << c;
    if (i > 0) {
      ASSERT_FALSE(commands[i - 1] == c) << "written twice: " << c;
    }
  }
  const MeshTaskGroupCount groups = group_count();
  EXPECT_EQ(groups.task_count, kMaxMeshletTaskCommands);
  EXPECT_EQ(groups.x, 65535u);
  EXPECT_EQ(groups.y, 3u);
}

}  // namespace
}  // namespace velmora
