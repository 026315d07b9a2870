/*
 * Checks the frame graph on the CPU, with a fake allocator, fake passes and a null command buffer.
 * Resources are registered first and passes bind them; compile() then turns the bindings into
 * edges and sorts the passes, and execute() records them in that order. The fixture's helpers
 * build small graphs and return the sorted order, while a CommandRecorder captures what execute()
 * records. Between them the tests fix the sorting rules, the registration rules and the exact
 * sequence of barriers and labels.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "foundation/image_array_instance.hpp"
#include "foundation/material.hpp"
#include "graphics/render/frame_graph.hpp"
#include "support/command_recorder.hpp"
#include "support/fake_render_pass.hpp"
#include "support/fake_resource_allocator.hpp"

namespace velmora {
namespace {

using foundation::ImageTemplate;
using foundation::ResourceUsage;
using graphics::PassBindings;
using Command = testing::CommandRecorder::Command;

// The descriptor type decides the layout an image is moved to: the recording test at the end
// expects GENERAL for a storage image and SHADER_READ_ONLY_OPTIMAL for a sampled one.
constexpr auto kStorage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
constexpr auto kSampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr auto kCompute = VK_SHADER_STAGE_COMPUTE_BIT;

class FrameGraphTest : public ::testing::Test {
 protected:
  // Runs after a failed test too, while the allocator the graph points to is still alive.
  void TearDown() override { graph_.cleanup(); }

  // Internal unless told otherwise, so by default the image takes part in ordering the passes.
  std::shared_ptr<foundation::ImageInstance> image(const std::string& name, uint32_t is_external = 0) {
    return graph_.add_resource(ImageTemplate(name), is_external);
  }

  // A pass reading and writing these images through storage-image bindings.
  void pass(const std::string& name, const std::vector<std::shared_ptr<foundation::ImageInstance>>& reads,
            const std::vector<std::shared_ptr<foundation::ImageInstance>>& writes) {
    PassBindings bindings;
    // Numbers run on from the reads into the writes, so no two bindings of a pass collide: one
    // read and two writes get 0, 1 and 2.
    uint32_t binding = 0;
    for (const auto& read : reads) {
      bindings.add_image_binding(0, binding++, read, VK_NULL_HANDLE, ResourceUsage::Read, kStorage, kCompute);
    }
    for (const auto& write : writes) {
      bindings.add_image_binding(0, binding++, write, VK_NULL_HANDLE, ResourceUsage::Write, kStorage, kCompute);
    }
    graph_.add_pass<testing::FakeRenderPass>(name, std::move(bindings), &log_);
  }

  // Compiles and returns what the sort printed.
  std::string compile() {
    ::testing::internal::CaptureStdout();
    try {
      graph_.compile();
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      // The capture is ended before the exception goes on. GoogleTest allows one stdout capture at
      // a time, so one left open would break the next test that starts its own.
      throw;
    }
    return ::testing::internal::GetCapturedStdout();
  }

  // Empty until compile() has succeeded.
  std::vector<std::string> sorted_names() const {
    std::vector<std::string> names;
    for (const auto& node : graph_.sorted_nodes) names.push_back(node->render_pass->name());
    return names;
  }

  // Declared before the graph, which takes its address: members are built in this order and
  // destroyed in reverse, so the allocator outlives the graph.
  testing::FakeResourceAllocator allocator_;
  graphics::FrameGraph graph_{&allocator_};
  std::vector<std::string> log_;
};

TEST_F(FrameGraphTest, AnEmptyGraphPrintsOnlyTheHeadingAndRecordsOnlyTheHostBarriers) {
  EXPECT_EQ(compile(), "Sorted Nodes:\n");
  EXPECT_TRUE(graph_.sorted_nodes.empty());

  // Created before execute(), so that it is in place for the commands recorded there.
  testing::CommandRecorder recorder;
  graph_.execute(VK_NULL_HANDLE);
  // With no pass between them, only the opening barrier from the host and the closing one back to
  // it are left.
  ASSERT_EQ(recorder.commands().size(), 2u);
  EXPECT_EQ(recorder.commands()[0].memory_barriers.at(0).srcStageMask, VK_PIPELINE_STAGE_2_HOST_BIT);
  EXPECT_EQ(recorder.commands()[1].memory_barriers.at(0).dstStageMask, VK_PIPELINE_STAGE_2_HOST_BIT);
}

TEST_F(FrameGraphTest, SortsWritersBeforeReadersAndPrintsTheOrder) {
  const auto a = image("A");
  const auto b = image("B");
  // Inserted in the reverse of the order they must run, so a graph that kept insertion order would
  // fail. The middle pass links the other two: it waits for A and provides B.
  pass("Reads B", {b}, {});
  pass("Reads A Writes B", {a}, {b});
  pass("Writes A", {}, {a});
  EXPECT_EQ(compile(), "Sorted Nodes:\nWrites A\nReads A Writes B\nReads B\n");
}

TEST_F(FrameGraphTest, PassesReadyAtTheStartKeepTheirInsertionOrder) {
  const auto internal = image("Internal");
  const auto external = image("External", 1);
  // The one pass that has to wait, although it is inserted first. The other three are ready at
  // once and keep their order: an external input holds nothing back, and neither does having no
  // bindings.
  pass("Reads Internal", {internal}, {});
  pass("Only External", {external}, {});
  pass("Nothing", {}, {});
  pass("Writes Internal", {}, {internal});
  compile();
  EXPECT_EQ(sorted_names(), (std::vector<std::string>{"Only External", "Nothing", "Writes Internal", "Reads Internal"}));
}

TEST_F(FrameGraphTest, ALoopThroughInternalResourcesIsACycle) {
  const auto x = image("X");
  const auto y = image("Y");
  // First needs Y from Second and Second needs X from First, so neither is ever ready to be
  // placed.
  pass("First", {x}, {y});
  pass("Second", {y}, {x});
  try {
    compile();
    ADD_FAILURE() << "the cycle was sorted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cycle detected in the graph! Topological sorting is not possible.");
  }
  // A failed sort leaves no partial order behind for execute() to run.
  EXPECT_TRUE(graph_.sorted_nodes.empty());
}

TEST_F(FrameGraphTest, TheSameLoopThroughExternalResourcesKeepsInsertionOrder) {
  const auto x = image("X", 1);
  // A buffer registered as an existing instance counts as external, so both links of the loop are
  // external here and neither orders the passes.
  const auto histogram = graph_.add_resource(testing::fake_buffer("Histogram"));
  PassBindings average;
  average.add_buffer_binding(0, 0, histogram, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kCompute)
      .add_image_binding(0, 1, x, VK_NULL_HANDLE, ResourceUsage::Write, kStorage, kCompute);
  PassBindings measure;
  measure.add_image_binding(0, 0, x, VK_NULL_HANDLE, ResourceUsage::Read, kStorage, kCompute)
      .add_buffer_binding(0, 1, histogram, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kCompute);
  // The measuring pass reads X before the averaging pass writes it, which a sort that followed
  // external resources would see as a cycle. Insertion order alone decides which goes first.
  graph_.add_pass<testing::FakeRenderPass>("Histogram Pass", std::move(measure));
  graph_.add_pass<testing::FakeRenderPass>("Average Pass", std::move(average));
  compile();
  EXPECT_EQ(sorted_names(), (std::vector<std::string>{"Histogram Pass", "Average Pass"}));
}

TEST_F(FrameGraphTest, AReaderOfAResourceWithTwoWritersFollowsTheFirstWriterOnly) {
  const auto depth = image("Depth");
  const auto lit = image("Lit");
  // Geometry and Lighting are ready at the start. Placing Geometry frees Reads Depth, then placing
  // Lighting frees Sky, and passes are placed in the order they become ready. Had Reads Depth
  // waited for Sky as well, the second writer of Depth, it would have come last.
  pass("Geometry", {}, {depth});
  pass("Reads Depth", {depth}, {});
  pass("Sky", {lit}, {depth});
  pass("Lighting", {}, {lit});
  compile();
  EXPECT_EQ(sorted_names(), (std::vector<std::string>{"Geometry", "Lighting", "Reads Depth", "Sky"}));
}

TEST_F(FrameGraphTest, CompileEntersEveryBindingAsAnEdgeAResourceBoundTwiceTwice) {
  const auto x = image("X");
  const auto y = image("Y");
  pass("Writer", {}, {x});
  // The same image at bindings 0 and 1, so compile() enters the edge twice among the reader's
  // inputs and the reader twice among the edge's readers.
  pass("Reader", {x, x}, {y});
  compile();
  // Nodes stay in insertion order; only sorted_nodes is reordered.
  const auto& writer = graph_.nodes[0];
  const auto& reader = graph_.nodes[1];
  const auto& x_edge = graph_.edges.at(x->handle);
  EXPECT_EQ(x_edge->writers, (std::vector<std::shared_ptr<graphics::FrameGraphNode>>{writer}));
  EXPECT_EQ(x_edge->readers, (std::vector<std::shared_ptr<graphics::FrameGraphNode>>{reader, reader}));
  EXPECT_EQ(reader->inputs, (std::vector<std::shared_ptr<graphics::FrameGraphEdge>>{x_edge, x_edge}));
  EXPECT_EQ(reader->outputs, (std::vector<std::shared_ptr<graphics::FrameGraphEdge>>{graph_.edges.at(y->handle)}));
  EXPECT_TRUE(writer->inputs.empty());
  // Read twice, the reader waits for the writer on both counts and is still placed once.
  EXPECT_EQ(sorted_names(), (std::vector<std::string>{"Writer", "Reader"}));
}

TEST_F(FrameGraphTest, RegistrationGivesTheInstanceItsAddressAsHandle) {
  const auto buffer = testing::fake_buffer("Buffer");
  // All bits set marks an instance that no graph has registered yet.
  EXPECT_EQ(buffer->handle, ~uint64_t{0});
  const auto registered = graph_.add_resource(buffer);
  EXPECT_EQ(registered, buffer);
  // The address is the key into the edges, so two live instances cannot share one, whatever their
  // names.
  EXPECT_EQ(buffer->handle, reinterpret_cast<uint64_t>(buffer.get()));
  EXPECT_EQ(graph_.edges.at(buffer->handle)->is_external, 1u);
  EXPECT_EQ(graph_.edges.at(buffer->handle)->resource, buffer);

  // Given a template, the graph has the allocator create the image. The caller says whether it is
  // external, unlike the ready-made instances here, which are external without being asked.
  const auto target = graph_.add_resource(ImageTemplate("Scene Lit"), 0);
  EXPECT_EQ(allocator_.created, std::vector<std::string>{"Scene Lit"});
  EXPECT_EQ(target->name, "Scene Lit");
  EXPECT_EQ(graph_.edges.at(target->handle)->is_external, 0u);
  EXPECT_EQ(graph_.edges.at(graph_.add_resource(ImageTemplate("File"), 1)->handle)->is_external, 1u);

  const auto structure = std::make_shared<foundation::AccelerationStructure>();
  // A bare acceleration structure is wrapped in a resource instance that the graph names itself
  // and that shares the structure.
  const auto tlas = graph_.add_resource(structure);
  EXPECT_EQ(tlas->name, "TLAS");
  EXPECT_EQ(tlas->acceleration_structure, structure);
  EXPECT_EQ(graph_.edges.at(tlas->handle)->is_external, 1u);

  const auto array = std::make_shared<foundation::ImageArrayInstance>(
      "PBR Textures", [] { return std::vector<foundation::Material>{}; }, 1280);
  EXPECT_EQ(graph_.add_resource(array), array);
  EXPECT_EQ(graph_.edges.at(array->handle)->is_external, 1u);
  // The buffer, two images, the acceleration structure and the image array: one edge and one
  // registry entry for each.
  EXPECT_EQ(graph_.edges.size(), 5u);
  EXPECT_EQ(graph_.registry.size(), 5u);
}

TEST_F(FrameGraphTest, RefusesNullAndDoubleRegistration) {
  // One refused call with the message it must throw.
  struct Case {
    std::function<void()> add;
    const char* message;
  };
  const auto buffer = testing::fake_buffer("Buffer");
  const auto array = std::make_shared<foundation::ImageArrayInstance>(
      "PBR Textures", [] { return std::vector<foundation::Material>{}; }, 5);
  // The first registration of each succeeds, so that the last two cases are repeats. The same
  // address gives the same key, and the edge map refuses it.
  graph_.add_resource(buffer);
  graph_.add_resource(array);
  const Case cases[] = {
      {[&] { graph_.add_resource(std::shared_ptr<foundation::BufferInstance>()); },
       "Resource instance cannot be null!"},
      {[&] { graph_.add_resource(std::shared_ptr<foundation::ImageArrayInstance>()); },
       "Resource instance cannot be null!"},
      {[&] { graph_.registry.add_resource(nullptr); }, "Resource instance cannot be null!"},
      {[&] { graph_.add_resource(buffer); }, "Failed to insert edge into edges map!"},
      {[&] { graph_.add_resource(array); }, "Failed to insert edge into edges map!"},
  };
  for (const Case& c : cases) {
    try {
      c.add();
      ADD_FAILURE() << "accepted; expected " << c.message;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // Still only the two from before the loop: a refused call adds neither an edge nor a registry
  // entry.
  EXPECT_EQ(graph_.edges.size(), 2u);
  EXPECT_EQ(graph_.registry.size(), 2u);
}

TEST_F(FrameGraphTest, APassBindingAResourceNeverAddedFailsTheLookup) {
  const auto stray = testing::fake_image("Stray");
  // Adding the pass does not check its bindings. The missing edge comes to light only when
  // compile() looks up the image, which never went through add_resource().
  pass("Reads Stray", {stray}, {});
  EXPECT_THROW(compile(), std::out_of_range);
}

TEST_F(FrameGraphTest, RecordsEachPassBetweenItsBarrierBatchLabelAndFullBarriers) {
  const auto target = image("Target");
  const auto input = graph_.add_resource(testing::fake_buffer("Input", 42));
  PassBindings writer;
  writer.add_buffer_binding(0, 0, input, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kCompute)
      .add_image_binding(0, 1, target, VK_NULL_HANDLE, ResourceUsage::Write, kStorage, kCompute);
  PassBindings reader;
  reader.add_image_binding(0, 0, target, VK_NULL_HANDLE, ResourceUsage::Read, kSampled, kCompute);
  // Inserted reader first: the sort must put the writer before it.
  graph_.add_pass(std::make_shared<testing::FakeRenderPass>("Reader", std::move(reader)));
  graph_.add_pass(std::make_shared<testing::FakeRenderPass>("Writer", std::move(writer)));
  compile();

  testing::CommandRecorder recorder;
  graph_.execute(VK_NULL_HANDLE);

  const VkPipelineStageFlags2 shaders = VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
                                        VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
                                        VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT |
                                        VK_PIPELINE_STAGE_2_TASK_SHADER_BIT_EXT | VK_PIPELINE_STAGE_2_MESH_SHADER_BIT_EXT;
  // The host barriers at both ends of the frame cover only uniform and storage reads in the shader
  // stages above.
  const VkAccessFlags2 shader_reads = VK_ACCESS_2_UNIFORM_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT;
  const VkAccessFlags2 memory = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  // True only for a command with exactly one global memory barrier and nothing else in it, so an
  // extra buffer or image barrier in the same command fails the match.
  const auto is_memory_barrier = [](const Command& command, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                                    VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
    if (command.kind != Command::Kind::Barrier || command.memory_barriers.size() != 1) return false;
    if (!command.buffer_barriers.empty() || !command.image_barriers.empty() || command.dependency_flags != 0)
      return false;
    const VkMemoryBarrier2& barrier = command.memory_barriers[0];
    return barrier.srcStageMask == src_stage && barrier.srcAccessMask == src_access &&
           barrier.dstStageMask == dst_stage && barrier.dstAccessMask == dst_access;
  };
  // Everything before it finishes, and its writes are visible, before anything after it starts.
  const auto is_full_barrier = [&](const Command& command) {
    return is_memory_barrier(command, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, memory,
                             VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, memory);
  };
  const auto is_label = [](const Command& command, const std::string& name) {
    return command.kind == Command::Kind::BeginLabel && command.text == name &&
           command.color == std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f};
  };

  const auto& commands = recorder.commands();
  const auto is_note = [](const Command& command, const std::string& text) {
    return command.kind == Command::Kind::Note && command.text == text;
  };
  // An opening and a closing host barrier around six commands for each pass: barrier batch, label
  // begin, full barrier, the pass itself, full barrier, label end. That makes 1 + 2 * 6 + 1 = 14.
  ASSERT_EQ(commands.size(), 14u);
  // Makes what the host wrote before the frame visible to the shaders that read it.
  EXPECT_TRUE(is_memory_barrier(commands[0], VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_WRITE_BIT, shaders,
                                shader_reads));
  // The writer's batch: its buffer, then its image from UNDEFINED to GENERAL.
  ASSERT_EQ(commands[1].kind, Command::Kind::Barrier);
  EXPECT_TRUE(commands[1].memory_barriers.empty());
  ASSERT_EQ(commands[1].buffer_barriers.size(), 1u);
  EXPECT_EQ(commands[1].buffer_barriers[0].buffer, input->buffer.buffer_handle);
  ASSERT_EQ(commands[1].image_barriers.size(), 1u);
  // Nothing has used the image yet, so its old contents may be dropped; the writer fills it.
  EXPECT_EQ(commands[1].image_barriers[0].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
  EXPECT_EQ(commands[1].image_barriers[0].newLayout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_TRUE(is_label(commands[2], "Writer"));
  EXPECT_TRUE(is_full_barrier(commands[3]));
  EXPECT_TRUE(is_note(commands[4], "execute Writer"));
  EXPECT_TRUE(is_full_barrier(commands[5]));
  EXPECT_EQ(commands[6].kind, Command::Kind::EndLabel);
  // The reader's batch moves the image on to SHADER_READ_ONLY.
  ASSERT_EQ(commands[7].kind, Command::Kind::Barrier);
  ASSERT_EQ(commands[7].image_barriers.size(), 1u);
  EXPECT_TRUE(commands[7].buffer_barriers.empty());
  // The old layout is the one the writer's batch left, so the graph carries the layout on from
  // pass to pass. A wrong old layout here would make the transition invalid.
  EXPECT_EQ(commands[7].image_barriers[0].oldLayout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(commands[7].image_barriers[0].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_TRUE(is_label(commands[8], "Reader"));
  EXPECT_TRUE(is_full_barrier(commands[9]));
  EXPECT_TRUE(is_note(commands[10], "execute Reader"));
  EXPECT_TRUE(is_full_barrier(commands[11]));
  EXPECT_EQ(commands[12].kind, Command::Kind::EndLabel);
  // The opening barrier with its two sides exchanged: the host's next writes wait until the
  // shaders have finished reading.
  EXPECT_TRUE(is_memory_barrier(commands[13], shaders, shader_reads, VK_PIPELINE_STAGE_2_HOST_BIT,
                                VK_ACCESS_2_HOST_WRITE_BIT));
}

}  // namespace
}  // namespace velmora
