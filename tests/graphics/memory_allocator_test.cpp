/*
 * Checks the device memory allocator in two ways. The parameterised suite runs choose_memory_type
 * against a made-up table of memory types and needs no device; the fixture tests create buffers
 * and images on a real one and look at sizes, mappings, addresses and the count of live
 * allocations. Mapping is counted per allocation, so the tests that map also unmap before they
 * destroy. Handles are destroyed together with their allocation, except where the leftover memory
 * is the point of the test.
 */
#include "graphics/gpu/memory_allocator.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/buffer_instance.hpp"
#include "foundation/sampler_instance.hpp"
#include "support/gpu_fixture.hpp"

namespace velmora {
namespace {

using foundation::Allocation;
using foundation::AllocationCreateInfo;
using foundation::AllocationInfo;
using foundation::MemoryUsage;
using graphics::choose_memory_type;

constexpr VkMemoryPropertyFlags kDevice = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// A discrete card's usual types: device-local, host-visible coherent, host
// cached (not coherent), and the small device-local host-visible window.
VkPhysicalDeviceMemoryProperties discrete_card() {
  VkPhysicalDeviceMemoryProperties p{};
  // The position in this table is the index the cases below expect.
  p.memoryTypeCount = 4;
  p.memoryTypes[0].propertyFlags = kDevice;
  p.memoryTypes[1].propertyFlags = kVisible | kCoherent;
  p.memoryTypes[2].propertyFlags = kVisible | kCached;
  p.memoryTypes[3].propertyFlags = kDevice | kVisible | kCoherent;
  return p;
}

struct ChoiceCase {
  const char* label;
  AllocationCreateInfo info;
  // Bit i set means the resource can live in type i: 0xF allows the four types, 0x2 type 1 alone,
  // 0x4 type 2 alone.
  uint32_t type_bits;
  int expected;  // -1: none
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.label; }

class MemoryTypeChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(MemoryTypeChoice, FollowsUsageRequiredFlagsAndTheResourcesTypes) {
  const ChoiceCase& c = GetParam();
  const auto type = choose_memory_type(discrete_card(), c.type_bits, c.info);
  // The sign is tested before the cast below, which would turn -1 into 4294967295.
  if (c.expected < 0) {
    EXPECT_FALSE(type.has_value());
  } else {
    // Stops here when nothing was chosen, since an empty optional must not be dereferenced.
    ASSERT_TRUE(type.has_value());
    EXPECT_EQ(*type, static_cast<uint32_t>(c.expected));
  }
}

// Fields not set here keep the defaults of AllocationCreateInfo.
constexpr AllocationCreateInfo usage(MemoryUsage u, VkMemoryPropertyFlags required = 0, uint32_t flags = 0) {
  AllocationCreateInfo info;
  info.usage = u;
  info.required_flags = required;
  info.flags = flags;
  return info;
}

// Traced through the table: 0x2 leaves GpuOnly type 1, which is not device-local, so that flag is
// a preference here and not a demand. CpuToGpu takes type 3 over type 1 for being device-local as
// well, but refuses type 2, which lacks coherence, even when it is the one type left. The labels
// become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    DiscreteCard, MemoryTypeChoice,
    ::testing::Values(
        ChoiceCase{"GpuOnlyPrefersDeviceLocal", usage(MemoryUsage::GpuOnly), 0xF, 0},
        ChoiceCase{"GpuOnlyFallsBackWhenTheResourceRefusesDeviceLocal", usage(MemoryUsage::GpuOnly), 0x2, 1},
        ChoiceCase{"CpuOnlyNeedsCoherentHostMemory", usage(MemoryUsage::CpuOnly), 0xF, 1},
        ChoiceCase{"CpuToGpuPrefersTheDeviceLocalWindow", usage(MemoryUsage::CpuToGpu), 0xF, 3},
        ChoiceCase{"CpuToGpuNeverTakesIncoherentMemory", usage(MemoryUsage::CpuToGpu), 0x4, -1},
        ChoiceCase{"RequiredFlagsAreHonoured", usage(MemoryUsage::GpuOnly, kDevice | kVisible), 0xF, 3},
        ChoiceCase{"AutoWithoutHostAccessAvoidsHostVisible", usage(MemoryUsage::Auto), 0xF, 0},
        ChoiceCase{"AutoSequentialWriteIsHostVisible",
                   usage(MemoryUsage::Auto, 0, foundation::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT), 0xF, 3},
        ChoiceCase{"NoTypeHasTheRequiredFlags", usage(MemoryUsage::Unknown, VK_MEMORY_PROPERTY_PROTECTED_BIT), 0xF, -1},
        ChoiceCase{"TheResourceAcceptsNoType", usage(MemoryUsage::GpuOnly), 0x0, -1}),
    [](const auto& p) { return std::string(p.param.label); });

class MemoryAllocatorTest : public testing::GpuFixture {
 protected:
  foundation::IMemoryAllocator& allocator() { return *gpu_.getAllocator(); }
  // The same object as allocator(), seen as the concrete class for its live count. The cast is
  // unchecked, so it holds only while the device hands out a graphics::MemoryAllocator.
  graphics::MemoryAllocator& own() { return *static_cast<graphics::MemoryAllocator*>(gpu_.getAllocator()); }

  // The parameter hides the free function usage inside this body.
  VkBufferCreateInfo buffer_info(VkDeviceSize size, VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    return info;
  }
};

TEST_F(MemoryAllocatorTest, RefusesAZeroSizeBufferAndLeavesNothing) {
  const auto info = buffer_info(0);
  const auto alloc = usage(MemoryUsage::GpuOnly);
  // The outputs start out non-zero, so the checks below prove that the failing call cleared them.
  VkBuffer buffer = reinterpret_cast<VkBuffer>(uintptr_t{1});
  Allocation allocation = reinterpret_cast<Allocation>(uintptr_t{1});
  AllocationInfo allocation_info;
  allocation_info.size = 7;
  EXPECT_EQ(allocator().create_buffer(&info, &alloc, &buffer, &allocation, &allocation_info),
            VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_EQ(buffer, VK_NULL_HANDLE);
  EXPECT_EQ(allocation, nullptr);
  EXPECT_EQ(allocation_info.size, 0u);
  EXPECT_EQ(own().live_allocation_count(), 0u);
}

TEST_F(MemoryAllocatorTest, DeviceAddressBuffersHaveAnAddressAndTheirSizeOnRecord) {
  const auto info = buffer_info(1000, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT);
  const auto alloc = usage(MemoryUsage::GpuOnly, kDevice);
  VkBuffer buffer;
  Allocation allocation;
  AllocationInfo allocation_info;
  ASSERT_EQ(allocator().create_buffer(&info, &alloc, &buffer, &allocation, &allocation_info), VK_SUCCESS);
  VkBufferDeviceAddressInfo address_info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
  address_info.buffer = buffer;
  EXPECT_NE(vkGetBufferDeviceAddress(gpu_.getDevice(), &address_info), 0u);
  // Memory requirements may round the 1000 bytes up, hence at least and not equal.
  EXPECT_GE(allocation_info.size, 1000u);
  EXPECT_NE(allocation_info.device_memory, VK_NULL_HANDLE);
  EXPECT_EQ(allocation_info.mapped_data, nullptr);
  EXPECT_EQ(allocator().get_allocation_info(allocation).size, allocation_info.size);
  EXPECT_NE(allocator().get_memory_properties(allocation) & kDevice, 0u);
  EXPECT_EQ(own().live_allocation_count(), 1u);
  allocator().destroy_buffer(buffer, allocation);
  EXPECT_EQ(own().live_allocation_count(), 0u);
}

TEST_F(MemoryAllocatorTest, MappedAllocationsStayMappedAndCountedMapsShareOneMapping) {
  const auto info = buffer_info(256);
  // Two ways to map: this one is mapped from creation on, the plain one when map_memory is called.
  const auto mapped = usage(MemoryUsage::CpuToGpu, 0, foundation::ALLOCATION_CREATE_MAPPED_BIT);
  const auto plain = usage(MemoryUsage::CpuOnly);
  VkBuffer persistent_buffer, buffer;
  Allocation persistent, allocation;
  AllocationInfo persistent_info, plain_info;
  ASSERT_EQ(allocator().create_buffer(&info, &mapped, &persistent_buffer, &persistent, &persistent_info), VK_SUCCESS);
  ASSERT_EQ(allocator().create_buffer(&info, &plain, &buffer, &allocation, &plain_info), VK_SUCCESS);
  ASSERT_NE(persistent_info.mapped_data, nullptr);
  EXPECT_EQ(plain_info.mapped_data, nullptr);

  // A persistent mapping is what map hands out, and unmapping keeps it.
  void* again = nullptr;
  ASSERT_EQ(allocator().map_memory(persistent, &again), VK_SUCCESS);
  EXPECT_EQ(again, persistent_info.mapped_data);
  allocator().unmap_memory(persistent);
  // Written through the pointer from creation, after the unmap above: it must still be valid.
  std::memset(persistent_info.mapped_data, 0x5A, 256);

  // Two maps, one unmap: the memory is still mapped and writable.
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(allocator().map_memory(allocation, &first), VK_SUCCESS);
  ASSERT_EQ(allocator().map_memory(allocation, &second), VK_SUCCESS);
  EXPECT_EQ(first, second);
  // The count drops from 2 to 1 here and to 0 at the next unmap; until then the pointer is good
  // for writing.
  allocator().unmap_memory(allocation);
  std::memset(first, 0x3C, 256);
  allocator().unmap_memory(allocation);
  allocator().unmap_memory(allocation);  // unbalanced: ignored

  void* third = nullptr;
  // Mapping works again after the surplus unmap, and the last byte shows that the contents
  // outlived the time without a mapping.
  ASSERT_EQ(allocator().map_memory(allocation, &third), VK_SUCCESS);
  EXPECT_EQ(static_cast<unsigned char*>(third)[255], 0x3C);
  allocator().unmap_memory(allocation);

  allocator().destroy_buffer(buffer, allocation);
  allocator().destroy_buffer(persistent_buffer, persistent);
}

TEST_F(MemoryAllocatorTest, ImagesGetBoundDeviceMemory) {
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {16, 16, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  const auto alloc = usage(MemoryUsage::GpuOnly, kDevice);
  VkImage image;
  Allocation allocation;
  // The allocation info is optional, so null is passed for it.
  ASSERT_EQ(allocator().create_image(&info, &alloc, &image, &allocation, nullptr), VK_SUCCESS);
  // 16 x 16 texels of four bytes are 1024 bytes; tiling and alignment may add to that.
  EXPECT_GE(allocator().get_allocation_info(allocation).size, 16u * 16u * 4u);
  allocator().destroy_image(image, allocation);
}

TEST_F(MemoryAllocatorTest, CopyToMappedNeverWritesPastTheBuffersEnd) {
  const auto info = buffer_info(20);
  const auto alloc = usage(MemoryUsage::CpuToGpu);
  foundation::AllocatedBuffer allocated;
  ASSERT_EQ(allocator().create_buffer(&info, &alloc, &allocated.buffer_handle, &allocated.allocation, &allocated.info),
            VK_SUCCESS);
  // The memory block can be larger than the 20 bytes of the buffer. An overlong copy would spoil
  // the bytes between the two without a fault, so they are checked as well.
  const VkDeviceSize block = allocated.info.size;
  ASSERT_GE(block, 20u);
  void* data = nullptr;
  ASSERT_EQ(allocator().map_memory(allocated.allocation, &data), VK_SUCCESS);
  // The whole block is zeroed, so a stray 0xAB past byte 19 stands out.
  std::memset(data, 0, block);
  allocator().unmap_memory(allocated.allocation);

  // Wraps the handles made above in a template of the same size, the 20 that copy_to_mapped must
  // respect.
  foundation::BufferInstance buffer(
      foundation::BufferTemplate("Small", 20, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryUsage::CpuToGpu, 0, 0, 0),
      allocated);
  // 64 bytes longer than even the block, so the copy has to be cut short.
  const std::vector<unsigned char> source(block + 64, 0xAB);
  buffer.copy_to_mapped(&allocator(), source.data(), source.size());

  // Mapped anew, as the earlier pointer lost its validity with the unmap.
  ASSERT_EQ(allocator().map_memory(allocated.allocation, &data), VK_SUCCESS);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (VkDeviceSize i = 0; i < block; ++i) EXPECT_EQ(bytes[i], i < 20 ? 0xAB : 0) << i;
  allocator().unmap_memory(allocated.allocation);
  // Not kept mapped: the allocation's count is back to zero.
  EXPECT_EQ(allocator().get_allocation_info(allocated.allocation).mapped_data, nullptr);
  allocator().destroy_buffer(allocated.buffer_handle, allocated.allocation);
}

TEST_F(MemoryAllocatorTest, MemoryLeftAllocatedIsFreedWithTheAllocator) {
  const auto info = buffer_info(64);
  const auto alloc = usage(MemoryUsage::GpuOnly);
  VkBuffer buffer;
  Allocation allocation;
  ASSERT_EQ(allocator().create_buffer(&info, &alloc, &buffer, &allocation, nullptr), VK_SUCCESS);
  // The buffer goes, its memory is forgotten: the allocator frees it at teardown,
  // which the validation layers would report otherwise.
  allocator().destroy_buffer(buffer, nullptr);
  // One allocation stays counted, because the null above destroyed the buffer without its memory.
  EXPECT_EQ(own().live_allocation_count(), 1u);
}

TEST_F(MemoryAllocatorTest, SamplerInstancesAreMadeOnTheDeviceAndDestroyedOnce) {
  auto sampler = foundation::make_sampler_instance(
      foundation::SamplerTemplate("Nearest", VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                  VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                  VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_FALSE, 0, 0, 1, 1),
      gpu_.getDevice());
  EXPECT_NE(sampler->sampler_, VK_NULL_HANDLE);
  EXPECT_EQ(sampler->device_, gpu_.getDevice());
  EXPECT_EQ(sampler->name, "Nearest");
  sampler->destroy();
  // The second call must find nothing left to destroy; the null handle checked below marks the
  // sampler as gone.
  sampler->destroy();
  EXPECT_EQ(sampler->sampler_, VK_NULL_HANDLE);
}

}  // namespace
}  // namespace velmora
