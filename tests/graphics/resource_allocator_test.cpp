/*
 * Exercises image and buffer creation through the resource allocator, checking what the returned
 * objects report, what reaches the GPU and which errors are thrown. Templates are filled in, moved
 * into the create calls and checked through the returned image or buffer. The fixture-based tests
 * share a GPU and, except where a test builds its own, the allocator on it. Creation may leave
 * work in the allocator's task queue, so texels are read back after a flush, and refused files
 * must leave that queue empty. Counting live allocations shows whether memory was kept or
 * released.
 */
#include "graphics/gpu/resource_allocator.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/engine_config.hpp"
#include "foundation/luminance_unit.hpp"
#include "graphics/gpu/memory_allocator.hpp"
#include "support/image_files.hpp"
#include "support/read_back.hpp"
#include "support/recording_gpu.hpp"
#include "support/resource_fixture.hpp"

namespace velmora {
namespace {

using foundation::BufferTemplate;
using foundation::ImageTemplate;
using foundation::ImageType;
using foundation::MemoryUsage;
using foundation::TextureType;

TEST(ImageUsage, FollowsTheTextureType) {
  EXPECT_EQ(graphics::image_usage_for(TextureType::Color), 0x1Fu);
  EXPECT_EQ(graphics::image_usage_for(TextureType::Depth), 0x26u);
  // Depth images must be neither storage images nor color attachments: 0x26 has neither bit 0x08
  // nor bit 0x10, while 0x1F for color has both.
  EXPECT_EQ(graphics::image_usage_for(TextureType::Depth) &
                (VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT),
            0u);
  // An enum value cast from 7 must give an empty mask instead of falling through to the color or
  // depth flags.
  EXPECT_EQ(graphics::image_usage_for(static_cast<TextureType>(7)), 0u);
}

class ResourceAllocatorTest : public testing::ResourceFixture {
 protected:
  // The static_cast is unchecked, so the GPU's allocator must really be a
  // graphics::MemoryAllocator. Tests compare counts taken before and after a call, because
  // resources that already exist are included.
  size_t live_allocations() {
    return static_cast<graphics::MemoryAllocator*>(gpu_.getAllocator())->live_allocation_count();
  }
};

TEST_F(ResourceAllocatorTest, RelativeSizesScaleTheConfiguredWindowedSizeAtCreation) {
  // The window opened at the fixture's size; only the configuration counts.
  foundation::EngineConfig::get().windowedWidth = 1300;
  foundation::EngineConfig::get().windowedHeight = 900;
  ImageTemplate half("Half");
  half.set_image_size(0.5f);
  // The configuration has to be set before this call, since the relative factor is resolved here:
  // 1300 * 0.5 = 650 and 900 * 0.5 = 450.
  const auto image = allocator_->create_image(std::move(half));
  EXPECT_EQ(image->extent.width, 650u);
  EXPECT_EQ(image->extent.height, 450u);
  EXPECT_EQ(image->extent.depth, 1u);
  EXPECT_EQ(image->name, "Half");
  EXPECT_NE(image->image.image_view, VK_NULL_HANDLE);
  EXPECT_EQ(image->current_layout, VK_IMAGE_LAYOUT_UNDEFINED);

  ImageTemplate odd("Odd");
  odd.set_image_size(0.3f);  // 390 and 270: truncated products
  const auto truncated = allocator_->create_image(std::move(odd));
  // The expected values repeat the float multiplication and the cast, so any rounding of 0.3f
  // affects both sides alike.
  EXPECT_EQ(truncated->extent.width, static_cast<uint32_t>(1300.0f * 0.3f));
  EXPECT_EQ(truncated->extent.height, static_cast<uint32_t>(900.0f * 0.3f));
}

TEST_F(ResourceAllocatorTest, DepthFollowsTheImageType) {
  ImageTemplate volume("Volume");
  volume.set_image_type(TextureType::Color, VK_FORMAT_R16G16B16A16_SFLOAT, ImageType::Image3D).set_image_size(8, 4, 2);
  EXPECT_EQ(allocator_->create_image(std::move(volume))->extent.depth, 2u);

  ImageTemplate relative_volume("Relative Volume");
  relative_volume.set_image_type(TextureType::Color, VK_FORMAT_R16G16B16A16_SFLOAT, ImageType::Image3D)
      .set_image_size(0.1f);
  // A relative factor scales width and height but not depth, so even a 3D image gets a depth of 1.
  EXPECT_EQ(allocator_->create_image(std::move(relative_volume))->extent.depth, 1u);

  // A 2D template that became 2D after a 3D extent was set: depth 1.
  ImageTemplate flattened("Flattened");
  flattened.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Image3D).set_image_size(8, 8, 8);
  flattened.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Image2D);
  EXPECT_EQ(allocator_->create_image(std::move(flattened))->extent.depth, 1u);

  // And the other way round: a 3D template without depth cannot be made.
  ImageTemplate flat_volume("Flat Volume");
  flat_volume.set_image_size(8, 8, 0);
  // Neither setter may reject the zero depth, as both calls are outside the try block. The check
  // belongs to create_image, when type and size are final.
  flat_volume.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Image3D);
  try {
    allocator_->create_image(std::move(flat_volume));
    // ADD_FAILURE records the failure and carries on, whereas FAIL would return from the test.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Depth must be positive for 3D images.");
  }
}

TEST_F(ResourceAllocatorTest, RefusesAnUndefinedFormatBeforeMakingAnything) {
  ImageTemplate t("No Format");
  t.format = VK_FORMAT_UNDEFINED;
  const size_t before = live_allocations();
  try {
    allocator_->create_image(std::move(t));
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Image format must be specified.");
  }
  // An unchanged count shows that the refused image left no memory allocated behind it.
  EXPECT_EQ(live_allocations(), before);
}

TEST_F(ResourceAllocatorTest, AMissingFileFailsWhenTheImageIsCreated) {
  ImageTemplate t("Missing");
  // Setting the path must succeed although the file does not exist, because the file is first
  // needed in create_image.
  t.set_initial_value("no/such/file.png");
  try {
    allocator_->create_image(std::move(t));
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Failed to read image info from file: no/such/file.png");
  }
  EXPECT_EQ(allocator_->task_queue().pending(), 0u);
}

TEST_F(ResourceAllocatorTest, ImagesAndViewsAreNamedAfterTheResourceOrTheCubeMapFile) {
  // Declared before the allocator that points to it, so it is destroyed after that allocator.
  testing::RecordingGpu recording(gpu_);
  graphics::ResourceAllocator allocator(&recording);
  const testing::TempFolder folder;
  // Three floats per pixel, and 8 x 4 satisfies the two-to-one shape required of cube map files.
  testing::write_hdr(folder / "sky.hdr", 8, 4, std::vector<float>(8 * 4 * 3, 0.5f));

  ImageTemplate target("Scene Final");
  const auto image = allocator.create_image(std::move(target));
  EXPECT_EQ(recording.name_of(VK_OBJECT_TYPE_IMAGE, image->image.image_handle), "Scene Final");
  EXPECT_EQ(recording.name_of(VK_OBJECT_TYPE_IMAGE_VIEW, image->image.image_view), "Scene Final View");

  ImageTemplate sky("Environment Map");
  sky.set_image_type(TextureType::Color, VK_FORMAT_R16G16B16A16_SFLOAT, ImageType::Cubemap)
      .set_initial_value(folder / "sky.hdr");
  const auto cube = allocator.create_image(std::move(sky));
  EXPECT_EQ(cube->name, "Environment Map");
  // The debug names come from the file name without its folder, while the image's own name field
  // still holds the template's name.
  EXPECT_EQ(recording.name_of(VK_OBJECT_TYPE_IMAGE, cube->image.image_handle), "sky.hdr");
  EXPECT_EQ(recording.name_of(VK_OBJECT_TYPE_IMAGE_VIEW, cube->image.image_view), "sky.hdr View");

  const auto buffer = allocator.create_buffer(
      BufferTemplate("Light Buffer", 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryUsage::CpuToGpu, 0, 0, 0));
  EXPECT_EQ(recording.name_of(VK_OBJECT_TYPE_BUFFER, buffer->buffer.buffer_handle), "Light Buffer");

  // This allocator is local to the test, which therefore finishes the queue and cleans up itself.
  // Flushing first means no task is still waiting when cleanup runs.
  allocator.task_queue().flush();
  allocator.cleanup();
}

TEST_F(ResourceAllocatorTest, ACubeMapIsSixFloatFacesOfHalfTheFileHeightWhateverTheTemplateFormat) {
  const testing::TempFolder folder;
  testing::write_hdr(folder / "env.hdr", 64, 32, std::vector<float>(64 * 32 * 3, 0.25f));
  ImageTemplate t("Env");
  // The 8-bit format is deliberately at odds with the 32-bit float format used for the readback
  // below: a cube map must ignore it.
  t.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Cubemap)
      .set_initial_value(folder / "env.hdr");
  t.mipmapped = true;
  const auto cube = allocator_->create_image(std::move(t));
  // Half of the file height of 32 gives 16, and halving that through 8, 4 and 2 down to 1 makes
  // the levels 0 to 4.
  EXPECT_EQ(cube->extent.width, 16u);
  EXPECT_EQ(cube->extent.height, 16u);
  EXPECT_EQ(cube->extent.depth, 1u);
  EXPECT_EQ(cube->current_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  allocator_->task_queue().flush();

  // Five levels down to 1 x 1 on all six layers, each the constant colour,
  // the file's relative 0.25 in the luminance unit.
  const float expected = 0.25f * foundation::kLuminanceUnit;
  for (uint32_t layer = 0; layer < 6; ++layer) {
    const auto bytes = testing::read_back_image(gpu_, *allocator_, *cube, 4, layer, VK_FORMAT_R32G32B32A32_SFLOAT);
    // One texel of four 32-bit floats is 16 bytes. The assertion stops the test before memcpy
    // could read past a shorter result.
    ASSERT_EQ(bytes.size(), 16u);
    float texel[4];
    std::memcpy(texel, bytes.data(), 16);
    EXPECT_NEAR(texel[0], expected, expected * 1e-6f) << layer;
    EXPECT_NEAR(texel[1], expected, expected * 1e-6f) << layer;
    EXPECT_NEAR(texel[2], expected, expected * 1e-6f) << layer;
    // The file has no alpha channel, so alpha is filled with exactly 1 and is not scaled by the
    // luminance unit.
    EXPECT_EQ(texel[3], 1.0f) << layer;
  }
}

TEST_F(ResourceAllocatorTest, RefusesACubeMapFileThatIsNotTwiceAsWideAsHigh) {
  const testing::TempFolder folder;
  // The first two sizes break the ratio, since 60 is not 2 * 32 and 32 is not either. The last has
  // the right ratio but is below the 4 x 2 minimum.
  const std::vector<std::pair<int, int>> sizes = {{60, 32}, {32, 32}, {2, 1}};
  for (const auto& [width, height] : sizes) {
    // The widths differ, so each size gets its own file.
    const auto path = folder / ("wrong" + std::to_string(width) + ".hdr");
    testing::write_hdr(path, width, height, std::vector<float>(size_t(width) * height * 3, 1.0f));
    ImageTemplate t("Env");
    t.set_image_type(TextureType::Color, VK_FORMAT_R32G32B32A32_SFLOAT, ImageType::Cubemap).set_initial_value(path);
    try {
      allocator_->create_image(std::move(t));
      ADD_FAILURE() << "no exception for " << width << " x " << height;
    } catch (const std::runtime_error& error) {
      const std::string expected = "Cube map image must be twice as wide as high (at least 4 x 2): " + path.string() +
                                   " is " + std::to_string(width) + " x " + std::to_string(height);
      EXPECT_EQ(error.what(), expected);
    }
  }
  // None of the three refusals may leave a task behind.
  EXPECT_EQ(allocator_->task_queue().pending(), 0u);
}

TEST_F(ResourceAllocatorTest, AZeroSizeBufferFailsThroughVkCheck) {
  ::testing::internal::CaptureStdout();
  // Stays empty if nothing is thrown, which then fails the comparison below. Keeping the message
  // also lets the capture end before anything is checked.
  std::string thrown;
  try {
    allocator_->create_buffer(
        BufferTemplate("Empty", 0, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryUsage::GpuOnly, 0, 0, 0));
  } catch (const std::runtime_error& error) {
    thrown = error.what();
  }
  const std::string output = ::testing::internal::GetCapturedStdout();
  // The message contains the source text of the checked call, so renaming a variable in that
  // expression changes this string too.
  const std::string expected =
      "Detected Vulkan error: VK_ERROR_INITIALIZATION_FAILED in expression: vmaCreateBuffer(gpu_->getAllocator(), "
      "&buffer_info, &allocation_info, &buffer.buffer_handle, &buffer.allocation, &buffer.info)";
  EXPECT_EQ(thrown, expected);
  EXPECT_EQ(output, expected + "\n");
}

TEST_F(ResourceAllocatorTest, BuffersHaveAddressesAndKeepTheirHandlesAfterDestruction) {
  const auto a = allocator_->create_buffer(
      BufferTemplate("A", 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryUsage::GpuOnly, 0, 0, 0));
  // The mapped flag provides the pointer written through below, and the transfer source usage
  // allows the buffer to be copied from.
  const auto b = allocator_->create_buffer(
      BufferTemplate("B", 128, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                     MemoryUsage::CpuToGpu, foundation::ALLOCATION_CREATE_MAPPED_BIT, 0, 0));
  EXPECT_NE(a->buffer.address, 0u);
  EXPECT_NE(b->buffer.address, 0u);
  EXPECT_NE(a->buffer.address, b->buffer.address);
  EXPECT_EQ(a->name, "A");
  EXPECT_EQ(a->buffer_template.usage, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);  // the template is kept as given
  // A lower bound, because an allocation may be larger than the requested size.
  EXPECT_GE(a->buffer.info.size, 256u);
  ASSERT_NE(b->buffer.info.mapped_data, nullptr);

  // Through the persistent mapping, then back from the GPU.
  std::memset(b->buffer.info.mapped_data, 0x7E, 128);
  const auto bytes = testing::read_back_buffer(gpu_, *allocator_, *b);
  EXPECT_EQ(bytes, std::vector<unsigned char>(128, 0x7E));

  const VkBuffer handle = a->buffer.buffer_handle;
  // Counted after the readback, so whatever that allocated or released does not disturb the
  // comparison.
  const size_t before = live_allocations();
  allocator_->destroy_buffer(a);
  // The handle stays set although the memory is released at once, so a non-null handle does not
  // prove that the buffer is still alive.
  EXPECT_EQ(a->buffer.buffer_handle, handle);
  EXPECT_NE(a->buffer.allocation, nullptr);
  EXPECT_EQ(live_allocations(), before - 1);
  // Since the handle is not cleared, a repeated call has to be recognised some other way; freeing
  // twice would lower the count again.
  allocator_->destroy_buffer(a);  // a second call changes nothing
  EXPECT_EQ(live_allocations(), before - 1);
  // b is left for cleanup, which the validation layers would otherwise report.
}

}  // namespace
}  // namespace velmora
