/*
 * Checks how the bindings of a render pass are turned into Vulkan barriers. The table-driven tests
 * hand one image or buffer to a visitor through accept and compare the barrier it collects with a
 * row of expected values; the later tests run a whole pass through synchronize_resources and read
 * back the recorded command. Each resource carries its own tracked access and stage, and an image
 * its layout too: a barrier takes its source half from them, and the visit then moves them on to
 * the destination half. Tests that reuse a resource therefore depend on the order of their calls.
 */
#include <gtest/gtest.h>

#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/material.hpp"
#include "graphics/render/synchronization_manager.hpp"
#include "support/command_recorder.hpp"
#include "support/fake_render_pass.hpp"

namespace velmora {
namespace {

using foundation::ResourceUsage;
using foundation::TextureType;
using graphics::PassBindings;
using Visitor = graphics::SynchronizationManager::SynchronizationVisitor;
using testing::fake_buffer;
using testing::fake_image;

constexpr VkShaderStageFlags kCompute = VK_SHADER_STAGE_COMPUTE_BIT;
constexpr VkShaderStageFlags kFragment = VK_SHADER_STAGE_FRAGMENT_BIT;

// One table row. The texture type, stages, usage and descriptor type are inputs to the visit; the
// layout, access and stage are the expected destination half, checked both in the barrier and in
// the image's tracked state.
struct ImageRule {
  // Becomes the suffix of the test name, so GoogleTest needs it to be unique in the table and made
  // of letters, digits or underscores.
  const char* name;
  TextureType texture_type;
  // May hold several bits; the expected result depends on the whole mask, not on whether one bit
  // is present.
  VkShaderStageFlags stages;
  ResourceUsage usage;
  VkDescriptorType descriptor_type;
  VkImageLayout layout;
  VkAccessFlags2 access;
  VkPipelineStageFlags2 stage;
};

class ImageBarrierRule : public ::testing::TestWithParam<ImageRule> {};

// Starts each row from the same tracked state and lets only the binding vary, so a difference in
// the result comes from the rule under test.
TEST_P(ImageBarrierRule, MovesTheImageFromItsTrackedStateToWhatTheBindingNeeds) {
  const ImageRule& rule = GetParam();
  const auto image = fake_image("image", rule.texture_type, {8, 8, 1}, 0x77);
  // No row expects a transfer layout, access or stage as its destination. A visit that mixed up
  // the two halves, or left the tracked state as it was, would therefore fail in every row.
  image->current_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  image->current_access = VK_ACCESS_2_TRANSFER_READ_BIT;
  image->current_stage = VK_PIPELINE_STAGE_2_TRANSFER_BIT;

  Visitor visitor(VK_NULL_HANDLE);
  image->accept(visitor, rule.usage, rule.stages, rule.descriptor_type);

  // This must be an ASSERT: the barrier is indexed below, and reading element 0 of an empty vector
  // would be undefined behaviour.
  ASSERT_EQ(visitor.image_barriers.size(), 1u);
  EXPECT_TRUE(visitor.buffer_barriers.empty());
  const VkImageMemoryBarrier2& barrier = visitor.image_barriers[0];
  EXPECT_EQ(barrier.sType, VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
  EXPECT_EQ(barrier.srcStageMask, VK_PIPELINE_STAGE_2_TRANSFER_BIT);
  EXPECT_EQ(barrier.srcAccessMask, VK_ACCESS_2_TRANSFER_READ_BIT);
  EXPECT_EQ(barrier.oldLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  EXPECT_EQ(barrier.newLayout, rule.layout);
  EXPECT_EQ(barrier.dstAccessMask, rule.access);
  EXPECT_EQ(barrier.dstStageMask, rule.stage);
  // Equal source and destination families mean that the barrier transfers no queue family
  // ownership.
  EXPECT_EQ(barrier.srcQueueFamilyIndex, 0u);
  EXPECT_EQ(barrier.dstQueueFamilyIndex, 0u);
  EXPECT_EQ(barrier.image, image->image.image_handle);
  // The aspect follows the texture type alone. A depth image keeps the depth aspect even where a
  // row binds it as a storage image in GENERAL layout.
  const VkImageAspectFlags aspect =
      rule.texture_type == TextureType::Depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  EXPECT_EQ(barrier.subresourceRange.aspectMask, aspect);
  EXPECT_EQ(barrier.subresourceRange.baseMipLevel, 0u);
  // The range runs over all mip levels and array layers, which is what lets one tracked layout
  // describe the entire image.
  EXPECT_EQ(barrier.subresourceRange.levelCount, VK_REMAINING_MIP_LEVELS);
  EXPECT_EQ(barrier.subresourceRange.baseArrayLayer, 0u);
  EXPECT_EQ(barrier.subresourceRange.layerCount, VK_REMAINING_ARRAY_LAYERS);

  // The destination half is now the tracked state, and so becomes the source half of the next
  // barrier for this image.
  EXPECT_EQ(image->current_layout, rule.layout);
  EXPECT_EQ(image->current_access, rule.access);
  EXPECT_EQ(image->current_stage, rule.stage);
}

constexpr auto kSampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr auto kStorage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
// Attachments are not bound through descriptors, so their rows pass the enum's sentinel, which is
// not a real descriptor type.
constexpr auto kAttachment = VK_DESCRIPTOR_TYPE_MAX_ENUM;
// Expected when a storage image is bound for writing: the read bit comes along with the write bit.
// A storage image bound for reading gets the read bit alone.
constexpr auto kStorageReadWrite = VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;

// The stage mask is matched as a whole. Exactly fragment gives ALL_GRAPHICS, exactly compute gives
// COMPUTE_SHADER, and the other masks here give ALL_COMMANDS, so vertex plus fragment doesn't
// count as fragment. The same match picks the layout of a sampled depth image:
// DEPTH_STENCIL_READ_ONLY in fragment, but SHADER_READ_ONLY in compute. Storage images take
// GENERAL for reads and writes alike; for example, DepthStorageWrite goes from TRANSFER_SRC to
// GENERAL with storage read and write access at the compute stage.
INSTANTIATE_TEST_SUITE_P(
    Rules, ImageBarrierRule,
    ::testing::Values(
        ImageRule{"ColourAttachment", TextureType::Color, kFragment, ResourceUsage::Write, kAttachment,
                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT},
        ImageRule{"ColourReadInFragment", TextureType::Color, kFragment, ResourceUsage::Read, kSampled,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                  VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT},
        ImageRule{"DepthAttachment", TextureType::Depth, kFragment, ResourceUsage::Write, kAttachment,
                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                  VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT},
        ImageRule{"DepthReadInFragment", TextureType::Depth, kFragment, ResourceUsage::Read, kSampled,
                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                  VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT},
        ImageRule{"ColourStorageWrite", TextureType::Color, kCompute, ResourceUsage::Write, kStorage,
                  VK_IMAGE_LAYOUT_GENERAL, kStorageReadWrite, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT},
        ImageRule{"DepthStorageWrite", TextureType::Depth, kCompute, ResourceUsage::Write, kStorage,
                  VK_IMAGE_LAYOUT_GENERAL, kStorageReadWrite, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT},
        ImageRule{"ColourStorageRead", TextureType::Color, kCompute, ResourceUsage::Read, kStorage,
                  VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_2_SHADER_STORAGE_READ_BIT,
                  VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT},
        ImageRule{"ColourSampledInCompute", TextureType::Color, kCompute, ResourceUsage::Read, kSampled,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                  VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT},
        ImageRule{"DepthSampledInCompute", TextureType::Depth, kCompute, ResourceUsage::Read, kSampled,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                  VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT},
        ImageRule{"VertexAndFragmentIsNotFragmentOnly", TextureType::Color, VK_SHADER_STAGE_VERTEX_BIT | kFragment,
                  ResourceUsage::Read, kSampled, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT},
        ImageRule{"WrittenByTaskAndMesh", TextureType::Color,
                  VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT, ResourceUsage::Write, kStorage,
                  VK_IMAGE_LAYOUT_GENERAL, kStorageReadWrite, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT}),
    [](const auto& test) { return test.param.name; });

// One table row for buffers: stages and usage go into the visit, stage and access are the expected
// destination half. Buffers have no layout, so there is none to check.
struct BufferRule {
  const char* name;
  VkShaderStageFlags stages;
  ResourceUsage usage;
  // The union of the pipeline stages that belong to the bits in the shader stage mask.
  VkPipelineStageFlags2 stage;
  VkAccessFlags2 access;
};

class BufferBarrierRule : public ::testing::TestWithParam<BufferRule> {};

// The buffer counterpart of the image test: one visit, one barrier, and the tracked state moved on
// to the barrier's destination.
TEST_P(BufferBarrierRule, CoversTheBindingsStagesAndWholeBuffer) {
  const BufferRule& rule = GetParam();
  const auto buffer = fake_buffer("buffer", 0x99);
  // A host write is a source state that no row expects as its destination, so swapped halves or a
  // state that was not updated would show.
  buffer->current_access = VK_ACCESS_2_HOST_WRITE_BIT;
  buffer->current_stage = VK_PIPELINE_STAGE_2_HOST_BIT;

  Visitor visitor(VK_NULL_HANDLE);
  // Every row binds a storage buffer, so differences between the expected values come from the
  // stages and the usage alone.
  buffer->accept(visitor, rule.usage, rule.stages, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);

  // Guards the element access below; an empty vector has to end the test here.
  ASSERT_EQ(visitor.buffer_barriers.size(), 1u);
  EXPECT_TRUE(visitor.image_barriers.empty());
  const VkBufferMemoryBarrier2& barrier = visitor.buffer_barriers[0];
  EXPECT_EQ(barrier.sType, VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2);
  EXPECT_EQ(barrier.srcStageMask, VK_PIPELINE_STAGE_2_HOST_BIT);
  EXPECT_EQ(barrier.srcAccessMask, VK_ACCESS_2_HOST_WRITE_BIT);
  EXPECT_EQ(barrier.dstStageMask, rule.stage);
  EXPECT_EQ(barrier.dstAccessMask, rule.access);
  EXPECT_EQ(barrier.srcQueueFamilyIndex, 0u);
  EXPECT_EQ(barrier.dstQueueFamilyIndex, 0u);
  EXPECT_EQ(barrier.buffer, buffer->buffer.buffer_handle);
  // Offset 0 with VK_WHOLE_SIZE covers the full buffer, matching the single access and stage
  // tracked for it.
  EXPECT_EQ(barrier.offset, 0u);
  EXPECT_EQ(barrier.size, VK_WHOLE_SIZE);
  EXPECT_EQ(buffer->current_stage, rule.stage);
  EXPECT_EQ(buffer->current_access, rule.access);
}

// Reads are expected to carry both bits whatever the descriptor is: the rows bind a storage
// buffer, yet the uniform read bit must be there too. Writes, unlike those of storage images,
// carry only the write bit.
constexpr auto kBufferRead = VK_ACCESS_2_UNIFORM_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT;

// Here the mask is translated bit by bit, unlike for images: vertex plus fragment gives exactly
// those two pipeline stages, where an image would get ALL_COMMANDS. Several ray tracing bits fold
// into the one ray tracing stage, so closest hit plus miss yields a single bit, and compute plus
// raygen yields two. An empty mask falls back to ALL_COMMANDS, because a destination stage of 0
// would make nothing wait.
INSTANTIATE_TEST_SUITE_P(
    Rules, BufferBarrierRule,
    ::testing::Values(
        BufferRule{"TaskAndMesh", VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT, ResourceUsage::Read,
                   VK_PIPELINE_STAGE_2_TASK_SHADER_BIT_EXT | VK_PIPELINE_STAGE_2_MESH_SHADER_BIT_EXT, kBufferRead},
        BufferRule{"VertexAndFragment", VK_SHADER_STAGE_VERTEX_BIT | kFragment, ResourceUsage::Read,
                   VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, kBufferRead},
        BufferRule{"ComputeWrite", kCompute, ResourceUsage::Write, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT},
        BufferRule{"Tessellation",
                   VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT | VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT |
                       VK_SHADER_STAGE_GEOMETRY_BIT,
                   ResourceUsage::Read,
                   VK_PIPELINE_STAGE_2_TESSELLATION_CONTROL_SHADER_BIT |
                       VK_PIPELINE_STAGE_2_TESSELLATION_EVALUATION_SHADER_BIT | VK_PIPELINE_STAGE_2_GEOMETRY_SHADER_BIT,
                   kBufferRead},
        BufferRule{"RayTracingStages", VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR,
                   ResourceUsage::Read, VK_PIPELINE_STAGE_2_RAY_TRACING_SHADER_BIT_KHR, kBufferRead},
        BufferRule{"ComputeAndRaygen", kCompute | VK_SHADER_STAGE_RAYGEN_BIT_KHR, ResourceUsage::Write,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_RAY_TRACING_SHADER_BIT_KHR,
                   VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT},
        BufferRule{"NoListedStage", 0, ResourceUsage::Read, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, kBufferRead}),
    [](const auto& test) { return test.param.name; });

TEST(SynchronizationVisitor, RefusesAnImageOfAnotherTextureType) {
  const auto image = fake_image("odd");
  // The cast forces a value that the visitor has to reject instead of treating it as colour or
  // depth.
  image->image_template.texture_type = static_cast<TextureType>(2);
  Visitor visitor(VK_NULL_HANDLE);
  // Caught by hand because the message is compared as well; EXPECT_THROW would check the type
  // only.
  try {
    image->accept(visitor, ResourceUsage::Read, kCompute, kSampled);
    // Reached only if accept returns normally, which would otherwise let the test pass without
    // checking anything.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unsupported TextureType for image!");
  }
  // The refusal must leave the tracked layout alone, or a later barrier would start from a layout
  // the image was never moved to.
  EXPECT_EQ(image->current_layout, VK_IMAGE_LAYOUT_UNDEFINED);
}

// Both visits use ordinary read bindings, so the empty lists are due to the kind of resource and
// not to unusual arguments.
TEST(SynchronizationVisitor, StructuresAndImageArraysTakeNoBarrier) {
  Visitor visitor(VK_NULL_HANDLE);
  foundation::AccelerationStructureInstance tlas(nullptr);
  foundation::ImageArrayInstance array("PBR Textures", [] { return std::vector<foundation::Material>{}; }, 1280);
  tlas.accept(visitor, ResourceUsage::Read, kCompute, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
  array.accept(visitor, ResourceUsage::Read, kFragment, kSampled);
  EXPECT_TRUE(visitor.image_barriers.empty());
  EXPECT_TRUE(visitor.buffer_barriers.empty());
}

// One pass of `bindings`, synchronised once.
std::vector<testing::CommandRecorder::Command> synchronize(PassBindings bindings) {
  // Nothing passes the recorder on explicitly, so it has to be alive before synchronize_resources
  // runs for its commands to be found here.
  testing::CommandRecorder recorder;
  // The node, like the manager below, is new on each call. Whatever carries over between two calls
  // must therefore live in the bound resources.
  auto node = std::make_shared<graphics::FrameGraphNode>();
  ::testing::internal::CaptureStdout();
  // The output printed while the pass is built is captured and dropped to keep the test log
  // readable.
  node->render_pass = std::make_shared<testing::FakeRenderPass>("pass", std::move(bindings));
  ::testing::internal::GetCapturedStdout();
  graphics::SynchronizationManager().synchronize_resources(node, VK_NULL_HANDLE);
  return recorder.commands();
}

// Even with nothing to synchronise, one barrier command is recorded, with all three of its lists
// empty.
TEST(SynchronizationManager, RecordsOneEmptyBarrierForAPassWithoutImagesOrBuffers) {
  PassBindings bindings;
  bindings
      .add_acceleration_structure_binding(0, 0, std::make_shared<foundation::AccelerationStructureInstance>(nullptr),
                                          ResourceUsage::Read, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, kCompute)
      .add_image_array_binding(
          1, 0,
          std::make_shared<foundation::ImageArrayInstance>(
              "PBR Textures", [] { return std::vector<foundation::Material>{}; }, 5),
          ResourceUsage::Read, kSampled, kCompute);
  // The two runs reach the same result in different ways: the first has bindings whose resources
  // add no barrier, the second has no bindings at all.
  for (const auto& commands : {synchronize(std::move(bindings)), synchronize({})}) {
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, testing::CommandRecorder::Command::Kind::Barrier);
    EXPECT_EQ(commands[0].dependency_flags, 0u);
    EXPECT_TRUE(commands[0].memory_barriers.empty());
    EXPECT_TRUE(commands[0].buffer_barriers.empty());
    EXPECT_TRUE(commands[0].image_barriers.empty());
  }
}

// Within each kind of resource, the barriers of the read bindings come before those of the write
// bindings, and all of them go into a single command.
TEST(SynchronizationManager, PutsReadsBeforeWritesInOneBatch) {
  const auto target = fake_image("target", TextureType::Color, {8, 8, 1}, 1);
  const auto source = fake_image("source", TextureType::Color, {8, 8, 1}, 2);
  const auto output = fake_buffer("output", 3);
  const auto input = fake_buffer("input", 4);
  PassBindings bindings;
  // For images and for buffers the write is bound before the read. Following the binding order
  // would thus give the reverse of what is checked below.
  bindings.add_image_binding(0, 0, target, VK_NULL_HANDLE, ResourceUsage::Write, kStorage, kCompute)
      .add_image_binding(0, 1, source, VK_NULL_HANDLE, ResourceUsage::Read, kSampled, kCompute)
      .add_buffer_binding(0, 2, output, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kCompute)
      .add_buffer_binding(0, 3, input, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kCompute);

  const auto commands = synchronize(std::move(bindings));
  ASSERT_EQ(commands.size(), 1u);
  ASSERT_EQ(commands[0].image_barriers.size(), 2u);
  ASSERT_EQ(commands[0].buffer_barriers.size(), 2u);
  // The source has binding 1 and the target binding 0, yet the source comes first because it is
  // read.
  EXPECT_EQ(commands[0].image_barriers[0].image, source->image.image_handle);
  EXPECT_EQ(commands[0].image_barriers[1].image, target->image.image_handle);
  EXPECT_EQ(commands[0].buffer_barriers[0].buffer, input->buffer.buffer_handle);
  EXPECT_EQ(commands[0].buffer_barriers[1].buffer, output->buffer.buffer_handle);
}

// There is no merging of bindings that name the same resource. Each one is visited in turn and
// sees the state that the previous visit left, so the barriers form a chain.
TEST(SynchronizationManager, AResourceBoundTwiceGetsTwoBarriersTheSecondFromTheFirstsState) {
  const auto image = fake_image("image", TextureType::Color, {8, 8, 1}, 5);
  const auto buffer = fake_buffer("buffer", 6);
  PassBindings bindings;
  // The image is bound for writing first and reading second, which the reads-first order turns
  // round. Both buffer bindings are reads, so they keep their binding order: fragment, then
  // compute.
  bindings.add_image_binding(0, 0, image, VK_NULL_HANDLE, ResourceUsage::Write, kStorage, kCompute)
      .add_image_binding(0, 1, image, VK_NULL_HANDLE, ResourceUsage::Read, kSampled, kCompute)
      .add_buffer_binding(0, 2, buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kFragment)
      .add_buffer_binding(0, 3, buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kCompute);

  const auto commands = synchronize(std::move(bindings));
  ASSERT_EQ(commands.size(), 1u);
  const auto& images = commands[0].image_barriers;
  ASSERT_EQ(images.size(), 2u);
  // The read comes first: UNDEFINED -> SHADER_READ_ONLY, then on to GENERAL for the write.
  EXPECT_EQ(images[0].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
  EXPECT_EQ(images[0].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_EQ(images[1].oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // These source values are the destination half of images[0], taken from the tracked state
  // between the two visits.
  EXPECT_EQ(images[1].srcAccessMask, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
  EXPECT_EQ(images[1].srcStageMask, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT);
  EXPECT_EQ(images[1].newLayout, VK_IMAGE_LAYOUT_GENERAL);
  const auto& buffers = commands[0].buffer_barriers;
  ASSERT_EQ(buffers.size(), 2u);
  // A buffer that was never visited has no earlier stage to wait for, so its first barrier starts
  // from 0.
  EXPECT_EQ(buffers[0].srcStageMask, 0u);
  // The second barrier waits on the exact fragment stage, since buffers don't widen it to
  // ALL_GRAPHICS as images do.
  EXPECT_EQ(buffers[1].srcStageMask, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT);
  EXPECT_EQ(buffers[1].dstStageMask, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT);
  // The write was visited last, so its layout is the one that stays tracked after the pass.
  EXPECT_EQ(image->current_layout, VK_IMAGE_LAYOUT_GENERAL);
}

// One image goes through five separate calls to synchronize. Each expected source half is what the
// step before it left, so the steps can't be reordered on their own.
TEST(SynchronizationManager, StateCarriesFromPassToPassAndFrameToFrame) {
  const auto image = fake_image("Scene Lit", TextureType::Color, {8, 8, 1}, 7);
  // The bindings are kept as named objects and copied into each call, which lets the writer run
  // three times on the same shared image.
  PassBindings writer;
  writer.add_image_binding(0, 0, image, VK_NULL_HANDLE, ResourceUsage::Write, kStorage, kCompute);
  PassBindings sampler;
  sampler.add_image_binding(0, 0, image, VK_NULL_HANDLE, ResourceUsage::Read, kSampled, kCompute);
  PassBindings storage_reader;
  storage_reader.add_image_binding(0, 0, image, VK_NULL_HANDLE, ResourceUsage::Read, kStorage, kCompute);

  // First frame: a render target starts with nothing to keep.
  auto first = synchronize(writer).at(0).image_barriers.at(0);
  EXPECT_EQ(first.oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
  EXPECT_EQ(first.srcStageMask, 0u);
  EXPECT_EQ(first.srcAccessMask, 0u);

  // The barrier is copied out, because the command list it comes from is a temporary that ends
  // with this statement. The at calls throw if a barrier is missing, which fails the test cleanly.
  const auto read = synchronize(sampler).at(0).image_barriers.at(0);
  EXPECT_EQ(read.oldLayout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(read.newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // The source access includes the write bit, so the sampled read waits for the storage write and
  // sees its result.
  EXPECT_EQ(read.srcAccessMask, kStorageReadWrite);
  EXPECT_EQ(read.srcStageMask, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT);

  // Next frame: the writer starts from what the reader left.
  const auto second = synchronize(writer).at(0).image_barriers.at(0);
  EXPECT_EQ(second.oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_EQ(second.srcAccessMask, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
  EXPECT_EQ(second.srcStageMask, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT);

  // The layout is GENERAL on both sides, but a barrier is still recorded: without one, the read
  // would not be ordered after the write before it.
  const auto stays = synchronize(storage_reader).at(0).image_barriers.at(0);
  EXPECT_EQ(stays.oldLayout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(stays.newLayout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(stays.dstAccessMask, VK_ACCESS_2_SHADER_STORAGE_READ_BIT);

  // The final blit leaves the image as a transfer source; the next write starts there.
  image->current_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  // All three fields are set by hand, since no blit runs here. Changing only the layout would
  // leave the next barrier waiting on the compute read instead of the transfer.
  image->current_access = VK_ACCESS_2_TRANSFER_READ_BIT;
  image->current_stage = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  // Shows that the source half is read from the image's fields at the time of the visit: the
  // compute read tracked a moment ago is gone, and the transfer state is used.
  const auto after_blit = synchronize(writer).at(0).image_barriers.at(0);
  EXPECT_EQ(after_blit.oldLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  EXPECT_EQ(after_blit.newLayout, VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(after_blit.srcStageMask, VK_PIPELINE_STAGE_2_TRANSFER_BIT);
  EXPECT_EQ(after_blit.srcAccessMask, VK_ACCESS_2_TRANSFER_READ_BIT);
}

}  // namespace
}  // namespace velmora
