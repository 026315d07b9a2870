/*
 * Puts the cull, task submit and meshlet passes of a shadow and a camera chain into a frame graph
 * and gives tests typed access to the buffers between them. SetUp registers shared resources, the
 * add methods append passes, and compile follows once the wanted passes are in. Tests can fill the
 * draw, count and command buffers directly and read results back from mapped memory. Both chains
 * use the same count buffers, so snapshot passes save the counts at chosen points in between.
 */
#include "support/geometry_chain_fixture.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <tuple>

#include "foundation/user_input.hpp"
#include "support/compute_test_pass.hpp"

namespace velmora::testing {

using namespace foundation;

namespace {

// Each slot takes 32 bytes of the snapshot buffer, so slot numbers run from 0 to 7.
constexpr uint32_t kSnapshotSlots = 8;

// std::tie refers to the fields instead of copying them, so the key is valid only while the
// command lives.
auto key(const MeshletTaskCommand& c) { return std::tie(c.draw_index, c.meshlet_offset, c.meshlet_count, c.zero); }

// Captures standard output while the pass is added, which keeps its messages out of the test
// output. GoogleTest allows one such capture at a time, so a caller must not already be capturing.
template <typename Pass, typename... Args>
std::shared_ptr<Pass> add_quietly(graphics::FrameGraph& graph, Args&&... args) {
  ::testing::internal::CaptureStdout();
  auto pass = graph.add_pass<Pass>(std::forward<Args>(args)...);
  ::testing::internal::GetCapturedStdout();
  return pass;
}

}  // namespace

// Orders by draw_index, then meshlet_offset, meshlet_count and zero, so that lists can be compared
// whatever order they were written in. For example, {1, 0, 5, 0} comes before {1, 5, 2, 0}.
std::vector<MeshletTaskCommand> sorted(std::vector<MeshletTaskCommand> commands) {
  std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return key(a) < key(b); });
  return commands;
}

void GeometryChainFixture::SetUp() {
  MeshletSceneFixture::SetUp();
  // A fatal assertion only returns from the function it is in, so without this check the rest
  // would run on a scene that was not set up.
  if (HasFatalFailure()) return;
  const MeshBuffers& b = buffers();
  for (const auto& buffer : geometry_buffers()) graph_->add_resource(buffer);
  for (const auto& buffer : {b.draw_count_buffer, camera_, view_projections_, directional_lights_, point_lights_,
                             repository_.material_buffers->constant_buffer}) {
    graph_->add_resource(buffer);
  }
  graph_->add_resource(pbr_textures_);
}

std::shared_ptr<graphics::DrawCullDirectionalDepthPass> GeometryChainFixture::add_shadow_cull() {
  const MeshBuffers& b = buffers();
  // The lambda asks for the draw count each time it is called instead of fixing it now. It
  // captures this, so the pass must not call it after the fixture is gone.
  return add_quietly<graphics::DrawCullDirectionalDepthPass>(*graph_, camera_, repository_.material_buffers->constant_buffer,
                                                             b.meshlet_task_commands_buffer,
                                                             b.mesh_draw_buffer, b.draw_count_buffer, &gpu_,
                                                             [this] { return mesh_draw_count(); });
}

std::shared_ptr<graphics::DrawCullPass> GeometryChainFixture::add_camera_cull() {
  const MeshBuffers& b = buffers();
  return add_quietly<graphics::DrawCullPass>(*graph_, camera_, b.meshlet_task_commands_buffer, b.mesh_draw_buffer,
                                             b.draw_count_buffer, &gpu_, [this] { return mesh_draw_count(); });
}

std::shared_ptr<graphics::TaskSubmitDirectionalDepthPass> GeometryChainFixture::add_shadow_task_submit() {
  const MeshBuffers& b = buffers();
  return add_quietly<graphics::TaskSubmitDirectionalDepthPass>(*graph_, b.meshlet_task_commands_buffer,
                                                               b.draw_count_buffer, b.group_count_buffer, &gpu_);
}

std::shared_ptr<graphics::TaskSubmitPass> GeometryChainFixture::add_camera_task_submit() {
  const MeshBuffers& b = buffers();
  return add_quietly<graphics::TaskSubmitPass>(*graph_, b.meshlet_task_commands_buffer, b.draw_count_buffer,
                                               b.group_count_buffer, &gpu_);
}

std::shared_ptr<graphics::MeshletDirectionalDepthPass> GeometryChainFixture::add_shadow_meshlets() {
  shadow_map_ = add_target("Shadow Map", true);
  // The eight buffers are handed over by position, so their order in geometry_buffers() has to
  // match the constructor parameters of the pass.
  const auto g = geometry_buffers();
  auto pass = add_quietly<graphics::MeshletDirectionalDepthPass>(
      *graph_, camera_, view_projections_, directional_lights_, point_lights_,
      repository_.material_buffers->constant_buffer, pbr_textures_, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7],
      shadow_map_, &gpu_);
  // Added after the pass that takes the shadow map as its target, so the reader follows it in the
  // order of adding.
  shadow_texels_ = add_depth_reader(shadow_map_);
  return pass;
}

std::shared_ptr<graphics::MeshletPass> GeometryChainFixture::add_camera_meshlets() {
  gbuffer_[0] = add_target("G Buffer 1", false);
  gbuffer_[1] = add_target("G Buffer 2", false);
  gbuffer_[2] = add_target("G Buffer 3", false);
  gbuffer_depth_ = add_target("G Buffer Depth", true);
  const auto g = geometry_buffers();
  auto pass = add_quietly<graphics::MeshletPass>(*graph_, camera_, repository_.material_buffers->constant_buffer,
                                                 pbr_textures_, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7],
                                                 gbuffer_[0], gbuffer_[1], gbuffer_[2], gbuffer_depth_, &gpu_,
                                                 camera_depth_order());
  gbuffer_depth_texels_ = add_depth_reader(gbuffer_depth_);
  return pass;
}

// Both chains are handed the same command, draw count and group count buffers, so each is added
// whole instead of interleaved with the other.
void GeometryChainFixture::add_both_chains() {
  add_shadow_cull();
  add_shadow_task_submit();
  add_shadow_meshlets();
  add_camera_cull();
  add_camera_task_submit();
  add_camera_meshlets();
}

void GeometryChainFixture::add_snapshot(uint32_t slot) {
  // Created at the first snapshot and shared by all slots. The memory is host visible for
  // snapshot() to read, and coherent, so device writes need no explicit invalidation.
  if (!snapshots_) {
    snapshots_ = graph_->add_resource(allocator_->create_buffer(
        BufferTemplate("Count Snapshots", kSnapshotSlots * 32, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryUsage::Auto,
                       ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT,
                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0)));
  }
  const MeshBuffers& b = buffers();
  graphics::PassBindings bindings;
  bindings
      .add_buffer_binding(0, 0, b.draw_count_buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT)
      .add_buffer_binding(0, 1, b.group_count_buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT)
      .add_buffer_binding(0, 2, snapshots_, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT);
  // ComputeTestPass sets this range again from the size of push, which comes to the same 4 bytes.
  bindings.push_constant_range = {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(uint32_t)};
  std::vector<unsigned char> push(sizeof(uint32_t));
  std::memcpy(push.data(), &slot, sizeof(slot));
  add_quietly<ComputeTestPass>(
      *graph_, &gpu_,
      ComputeTestPass::Setup{"Count Snapshot " + std::to_string(slot), "snapshot_counts.comp.spv", std::move(bindings),
                             std::move(push), std::nullopt, std::array<uint32_t, 3>{1, 1, 1}});
}

void GeometryChainFixture::compile() {
  ::testing::internal::CaptureStdout();
  graph_->compile();
  ::testing::internal::GetCapturedStdout();
}

void GeometryChainFixture::update_scene() {
  ::testing::internal::CaptureStdout();
  materials_.update(0.0f, UserInput{}, 1.0f);
  meshes_.update(0.0f, UserInput{}, 1.0f);
  ::testing::internal::GetCapturedStdout();
  // Flushed after both updates, so that work they leave in the queue does not wait for a later
  // flush.
  allocator_->task_queue().flush();
}

// Copies just the given draws; entries past draws.size() are not cleared, and the buffer must be
// large enough for them all.
void GeometryChainFixture::write_mesh_draws(const std::vector<MeshDraw>& draws) {
  buffers().mesh_draw_buffer->copy_to_mapped(gpu_.getAllocator(), draws.data(), draws.size() * sizeof(MeshDraw));
}

void GeometryChainFixture::write_command_count(uint32_t count) {
  // Writes four words, although command_count() reads only the first, so the three after it are
  // reset to zero as well.
  const uint32_t words[4] = {count, 0, 0, 0};
  buffers().draw_count_buffer->copy_to_mapped(gpu_.getAllocator(), words, sizeof(words));
}

// Fills the list from the front, as read_task_commands expects for kMainList. The count is not
// touched; write_command_count sets it.
void GeometryChainFixture::write_task_commands(const std::vector<MeshletTaskCommand>& commands) {
  buffers().meshlet_task_commands_buffer->copy_to_mapped(gpu_.getAllocator(), commands.data(),
                                                         commands.size() * sizeof(MeshletTaskCommand));
}

uint32_t GeometryChainFixture::command_count() {
  const auto bytes = read_mapped(*buffers().draw_count_buffer, sizeof(uint32_t));
  uint32_t count = 0;
  std::memcpy(&count, bytes.data(), sizeof(count));
  return count;
}

DrawCommandCounts GeometryChainFixture::command_counts() {
  const auto bytes = read_mapped(*buffers().draw_count_buffer, sizeof(DrawCommandCounts));
  DrawCommandCounts counts;
  std::memcpy(&counts, bytes.data(), sizeof(counts));
  return counts;
}

MeshTaskGroupCount GeometryChainFixture::group_count(uint32_t list) {
  // The entries lie one after another, so the read covers everything up to the wanted one: list 1
  // reads two entries and copies the second.
  const auto bytes = read_mapped(*buffers().group_count_buffer, (list + 1) * sizeof(MeshTaskGroupCount));
  MeshTaskGroupCount groups;
  std::memcpy(&groups, bytes.data() + list * sizeof(MeshTaskGroupCount), sizeof(groups));
  return groups;
}

std::vector<MeshletTaskCommand> GeometryChainFixture::read_task_commands(uint32_t count, uint32_t list) {
  const BufferInstance& buffer = *buffers().meshlet_task_commands_buffer;
  std::vector<MeshletTaskCommand> commands(count);
  if (list == kMainList) {
    const auto bytes = read_mapped(buffer, count * sizeof(MeshletTaskCommand));
    // The data pointer of an empty vector may be null, which memcpy does not accept even for zero
    // bytes.
    if (count > 0) std::memcpy(commands.data(), bytes.data(), bytes.size());
    return commands;
  }
  // Any list other than kMainList is read backwards from the end of the buffer. With a capacity of
  // 100, command 0 sits at index 99 and command 1 at 98. count must not exceed the capacity, or
  // the index would drop below zero.
  const size_t capacity = buffer.buffer_template.size / sizeof(MeshletTaskCommand);
  const auto bytes = read_mapped(buffer, capacity * sizeof(MeshletTaskCommand));
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(&commands[i], bytes.data() + (capacity - 1 - i) * sizeof(MeshletTaskCommand),
                sizeof(MeshletTaskCommand));
  }
  return commands;
}

// Needs an earlier add_snapshot, which creates the buffer, and a finished run of that pass. Slot 2
// starts at byte 64, with its command count there and its group counts at byte 80.
GeometryChainFixture::Counts GeometryChainFixture::snapshot(uint32_t slot) {
  const auto bytes = read_mapped(*snapshots_, kSnapshotSlots * 32);
  Counts counts;
  std::memcpy(&counts.commands, bytes.data() + slot * 32, sizeof(uint32_t));
  std::memcpy(&counts.groups, bytes.data() + slot * 32 + 16, sizeof(MeshTaskGroupCount));
  return counts;
}

}  // namespace velmora::testing

namespace velmora::foundation {

// Defined in the namespace of the type so that argument-dependent lookup finds it from std::vector
// and GoogleTest comparisons. It covers the same four fields as the sort key, so equal commands
// are also equal in sorted order.
bool operator==(const MeshletTaskCommand& a, const MeshletTaskCommand& b) {
  return std::tie(a.draw_index, a.meshlet_offset, a.meshlet_count, a.zero) ==
         std::tie(b.draw_index, b.meshlet_offset, b.meshlet_count, b.zero);
}

// Lets GoogleTest print a command readably when a comparison fails, such as {draw 3, meshlets 64
// +10, 0}.
std::ostream& operator<<(std::ostream& out, const MeshletTaskCommand& c) {
  return out << "{draw " << c.draw_index << ", meshlets " << c.meshlet_offset << " +" << c.meshlet_count << ", "
             << c.zero << "}";
}

}  // namespace velmora::foundation
