/*
 * Checks how PassBindings turns chained builder calls into ResourceBinding records, and how those
 * records are then listed by usage or looked up by set and binding. Images, buffers, image arrays
 * and acceleration structures go to lists of their own, while an attachment goes both into the
 * image list and into the colour map or the depth slot. Records are compared field by field
 * through expect_record, and rejected calls by exception type, exact message and the state they
 * leave behind. The last two tests turn to render passes: the group count of a per-pixel dispatch,
 * and the line printed when a pass is constructed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/material.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "graphics/render/render_pass.hpp"
#include "support/fake_render_pass.hpp"

namespace velmora {
namespace {

using foundation::ResourceBinding;
using foundation::ResourceUsage;
using foundation::TextureType;
using graphics::PassBindings;
using testing::fake_buffer;
using testing::fake_image;

// A made-up handle that is stored and compared but must never reach a Vulkan call. It is non-null
// so that a record which lost its sampler differs from one which kept it.
const VkSampler kSampler = reinterpret_cast<VkSampler>(uintptr_t{0x5a});

// The callback yields no materials, so a descriptor count taken from such an array can only come
// from its capacity.
std::shared_ptr<foundation::ImageArrayInstance> fake_array(uint64_t capacity) {
  return std::make_shared<foundation::ImageArrayInstance>(
      "PBR Textures", [] { return std::vector<foundation::Material>{}; }, capacity);
}

// Non-fatal checks field by field, so one run reports each field that differs. The resource is
// compared by pointer, so an equal copy would not pass. The sampler is an optional: std::nullopt
// and an optional holding VK_NULL_HANDLE are unequal, and the expected records have to pick the
// right one.
void expect_record(const ResourceBinding& actual, const ResourceBinding& expected) {
  EXPECT_EQ(actual.resource, expected.resource);
  EXPECT_EQ(actual.set, expected.set);
  EXPECT_EQ(actual.binding, expected.binding);
  EXPECT_EQ(actual.descriptor_type, expected.descriptor_type);
  EXPECT_EQ(actual.stage_flags, expected.stage_flags);
  EXPECT_EQ(actual.descriptor_count, expected.descriptor_count);
  EXPECT_EQ(actual.sampler, expected.sampler);
  EXPECT_EQ(actual.usage, expected.usage);
}

// The expected records are aggregates in the field order of ResourceBinding: descriptor count,
// sampler and usage come last, unlike the argument order of the builder calls.
TEST(PassBindings, EachBuilderCallAppendsItsRecordToItsList) {
  const auto image = fake_image("image");
  const auto buffer = fake_buffer("buffer");
  const auto array = fake_array(1280);
  const auto tlas = std::make_shared<foundation::AccelerationStructureInstance>(nullptr);

  PassBindings bindings;
  bindings
      .add_image_binding(1, 2, image, kSampler, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(3, 4, image, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_buffer_binding(0, 5, buffer, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT)
      .add_image_array_binding(1, 3, array, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               VK_SHADER_STAGE_FRAGMENT_BIT)
      .add_acceleration_structure_binding(3, 8, tlas, ResourceUsage::Read,
                                          VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_SHADER_STAGE_COMPUTE_BIT);

  ASSERT_EQ(bindings.image_bindings.size(), 2u);
  expect_record(bindings.image_bindings[0], {image, 1, 2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                             VK_SHADER_STAGE_COMPUTE_BIT, 1, kSampler, ResourceUsage::Read});
  // A null sampler passed for an image is still recorded as a present value, not as an empty
  // optional.
  expect_record(bindings.image_bindings[1], {image, 3, 4, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                             VK_SHADER_STAGE_COMPUTE_BIT, 1, VK_NULL_HANDLE, ResourceUsage::Write});
  ASSERT_EQ(bindings.buffer_bindings.size(), 1u);
  // Buffers and acceleration structures take no sampler argument, so their optional stays empty.
  expect_record(bindings.buffer_bindings[0],
                {buffer, 0, 5, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                 VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT, 1, std::nullopt, ResourceUsage::Write});
  ASSERT_EQ(bindings.image_array_bindings.size(), 1u);
  // The descriptor count is the array's capacity, 1280, although it holds no materials; the single
  // resources have a count of 1.
  expect_record(bindings.image_array_bindings[0], {array, 1, 3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                                   VK_SHADER_STAGE_FRAGMENT_BIT, 1280, VK_NULL_HANDLE,
                                                   ResourceUsage::Read});
  ASSERT_EQ(bindings.acceleration_structure_bindings.size(), 1u);
  expect_record(bindings.acceleration_structure_bindings[0],
                {tlas, 3, 8, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_SHADER_STAGE_COMPUTE_BIT, 1,
                 std::nullopt, ResourceUsage::Read});
  // A storage image that is written is still not an attachment; only add_attachment fills these
  // two.
  EXPECT_TRUE(bindings.color_attachments.empty());
  EXPECT_EQ(bindings.depth_attachment, nullptr);
}

TEST(PassBindings, NullResourcesAreInvalidArguments) {
  struct Case {
    // Type-erased so that builders with different parameters fit into one table.
    std::function<void(PassBindings&)> add;
    const char* message;
  };
  const Case cases[] = {
      {[](PassBindings& b) { b.add_image_binding(0, 0, nullptr, VK_NULL_HANDLE, ResourceUsage::Read,
                                                 VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT); },
       "Image cannot be null"},
      {[](PassBindings& b) { b.add_attachment(nullptr, 0); }, "Image cannot be null"},
      {[](PassBindings& b) { b.add_buffer_binding(0, 0, nullptr, ResourceUsage::Read,
                                                  VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT); },
       "Buffer cannot be null"},
      {[](PassBindings& b) {
         b.add_image_array_binding(0, 0, nullptr, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                   VK_SHADER_STAGE_FRAGMENT_BIT);
       },
       "Image array cannot be null"},
      {[](PassBindings& b) {
         b.add_acceleration_structure_binding(0, 0, nullptr, ResourceUsage::Read,
                                              VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR,
                                              VK_SHADER_STAGE_COMPUTE_BIT);
       },
       "AccelerationStructure cannot be null"},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so a record left by one case cannot be blamed on the next.
    PassBindings bindings;
    try {
      c.add(bindings);
      // Reached only when nothing was thrown. An exception of another type passes the catch below
      // and fails the test as uncaught.
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    // The null check has to come before the append: a rejected call leaves no half-made record.
    EXPECT_TRUE(bindings.image_bindings.empty() && bindings.buffer_bindings.empty() &&
                bindings.image_array_bindings.empty() && bindings.acceleration_structure_bindings.empty());
  }
}

TEST(PassBindings, AttachmentsGoByTextureTypeAndAreWrittenInTheFragmentStage) {
  const auto first = fake_image("first");
  const auto second = fake_image("second");
  const auto depth = fake_image("depth", TextureType::Depth);
  const auto other_depth = fake_image("other depth", TextureType::Depth);

  PassBindings bindings;
  // All four calls use index 0. Colour and depth do not compete for it, since depth has a slot of
  // its own.
  bindings.add_attachment(first, 0).add_attachment(second, 0).add_attachment(depth, 0).add_attachment(other_depth, 0);

  // A colour index already taken keeps its first image; the depth attachment is replaced.
  ASSERT_EQ(bindings.color_attachments.size(), 1u);
  EXPECT_EQ(bindings.color_attachments.at(0), first);
  EXPECT_EQ(bindings.depth_attachment, other_depth);
  // Each call leaves a record, even the one for the second colour image that did not get the
  // index: four records for one colour and one depth attachment.
  ASSERT_EQ(bindings.image_bindings.size(), 4u);
  // Set and binding are 0 and the descriptor type is the enum's MAX_ENUM, which is no type Vulkan
  // accepts, so this record must not be used to build a descriptor.
  expect_record(bindings.image_bindings[1], {second, 0, 0, VK_DESCRIPTOR_TYPE_MAX_ENUM, VK_SHADER_STAGE_FRAGMENT_BIT,
                                             1, VK_NULL_HANDLE, ResourceUsage::Write});

  // EXPECT_THROW sees only the type, so the inner catch compares the message and rethrows.
  EXPECT_THROW(
      {
        try {
          bindings.add_attachment(depth, 1);
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "Depth attachment index must be 0");
          throw;
        }
      },
      std::runtime_error);
  // The index is checked before anything changes: no fifth record, and the earlier depth image
  // keeps its place.
  EXPECT_EQ(bindings.image_bindings.size(), 4u);
  EXPECT_EQ(bindings.depth_attachment, other_depth);

  const auto odd = fake_image("odd");
  // A value that add_attachment takes neither as colour nor as depth.
  odd->image_template.texture_type = static_cast<TextureType>(2);
  try {
    bindings.add_attachment(odd, 1);
    ADD_FAILURE() << "an image of another texture type was attached";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unsupported attachment type");
  }
  EXPECT_EQ(bindings.image_bindings.size(), 4u);
}

// The result is grouped by kind, whatever the order of the calls: here the structure is added
// first and listed last. Within the images, insertion order holds, so the attachment follows the
// storage image. One array of each usage is added, so that its absence is checked in both results.
TEST(PassBindings, GetResourcesListsImagesThenBuffersThenStructuresOfOneUsageAndNeverTheArray) {
  const auto storage = fake_image("storage");
  const auto sampled = fake_image("sampled");
  const auto colour = fake_image("colour");
  const auto read_buffer = fake_buffer("read buffer");
  const auto written_buffer = fake_buffer("written buffer");
  const auto tlas = std::make_shared<foundation::AccelerationStructureInstance>(nullptr);

  PassBindings bindings;
  bindings
      .add_acceleration_structure_binding(0, 9, tlas, ResourceUsage::Read,
                                          VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_SHADER_STAGE_COMPUTE_BIT)
      .add_buffer_binding(0, 1, written_buffer, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT)
      .add_buffer_binding(0, 2, read_buffer, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 3, storage, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(0, 4, sampled, kSampler, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_array_binding(1, 0, fake_array(10), ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_array_binding(1, 1, fake_array(10), ResourceUsage::Write, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               VK_SHADER_STAGE_COMPUTE_BIT)
      .add_attachment(colour, 0);

  const auto names = [](const std::vector<ResourceBinding>& list) {
    std::vector<std::string> result;
    for (const auto& binding : list) result.push_back(binding.resource->name);
    return result;
  };
  EXPECT_EQ(names(bindings.get_resources(ResourceUsage::Write)),
            (std::vector<std::string>{"storage", "colour", "written buffer"}));
  // The test never sets the name TLAS; it comes from the acceleration structure instance itself.
  EXPECT_EQ(names(bindings.get_resources(ResourceUsage::Read)),
            (std::vector<std::string>{"sampled", "read buffer", "TLAS"}));
}

// Two images at set 1, binding 3 are accepted without an error, and the lookup returns the earlier
// one.
TEST(PassBindings, FindsTheFirstRecordAtASetAndBinding) {
  const auto first = fake_image("first");
  const auto second = fake_image("second");
  PassBindings bindings;
  bindings
      .add_image_binding(1, 3, first, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_image_binding(1, 3, second, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                         VK_SHADER_STAGE_COMPUTE_BIT)
      .add_buffer_binding(1, 7, fake_buffer("count"), ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT);
  EXPECT_EQ(bindings.find_image_binding(1, 3).resource, first);
  EXPECT_EQ(bindings.find_buffer_binding(1, 7).resource->name, "count");
  // Three misses: set and binding swapped, a binding that only a buffer has, and one that only
  // images have. Lookups stay within their own list and throw instead of returning an empty
  // record.
  for (const auto& lookup : std::vector<std::function<void()>>{[&] { bindings.find_image_binding(3, 1); },
                                                                [&] { bindings.find_image_binding(1, 7); },
                                                                [&] { bindings.find_buffer_binding(1, 3); }}) {
    try {
      lookup();
      ADD_FAILURE() << "a missing binding was found";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Resource binding not found");
    }
  }
}

// Width and height are divided by 16 and rounded up, so a partial tile gets a group: 1080 / 16 =
// 67.5 gives 68, and 1921 / 16 is just over 120 and gives 121. Depth is ignored: 128 x 128 x 128
// gives 8 x 8 x 1.
TEST(RenderPass, PerPixelPassesDispatchOneGroupPerSixteenPixelTile) {
  struct Case {
    VkExtent3D extent;
    std::array<uint32_t, 3> groups;
  };
  const Case cases[] = {
      {{1920, 1080, 1}, {120, 68, 1}}, {{1921, 1080, 1}, {121, 68, 1}}, {{1921, 1081, 1}, {121, 68, 1}},
      {{960, 540, 1}, {60, 34, 1}},    {{1300, 900, 1}, {82, 57, 1}},   {{1, 1, 1}, {1, 1, 1}},
      {{16, 16, 1}, {1, 1, 1}},        {{17, 16, 1}, {2, 1, 1}},        {{128, 128, 128}, {8, 8, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graphics::per_pixel_dispatch(c.extent), c.groups) << c.extent.width << " x " << c.extent.height;
  }
}

TEST(RenderPass, EveryPassPrintsOneCompilingLineWhenCreated) {
  ::testing::internal::CaptureStdout();
  // The passes have to be created after the capture starts, because the line is printed during
  // construction. The whole captured text is compared, so extra output or another order fails too.
  testing::FakeRenderPass first("Lighting Pass", {});
  testing::FakeRenderPass second("Tone Map Pass", {});
  testing::FakeRenderPass third("Skybox Pass", {});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Compiling Render Pass: Lighting Pass\n"
            "Compiling Render Pass: Tone Map Pass\n"
            "Compiling Render Pass: Skybox Pass\n");
  EXPECT_EQ(second.name(), "Tone Map Pass");
}

}  // namespace
}  // namespace velmora
