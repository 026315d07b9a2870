/*
 * Tests a buffer that holds Vulkan descriptors as plain bytes. Writes are checked against the
 * layout and queued, and update() stores the queue in mapped memory. The fixture builds a layout
 * with a few bindings and the resources to describe, then reads the stored bytes back and compares
 * them with what the driver returns for the same descriptor. A recording wrapper around the device
 * captures object names and can substitute descriptor sizes, and a hook counts device waits.
 * Refused writes must throw and leave the queue as it was.
 */
#include "foundation/descriptor_buffer_instance.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/sampler_instance.hpp"
#include "support/recording_gpu.hpp"
#include "support/resource_fixture.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora {
namespace {

using foundation::DescriptorBufferInstance;

// A size that is already a multiple stays as it is, so 128 with 64 gives 128, while 129 goes up to
// 192. Zero stays zero, and an alignment of 1 changes nothing.
TEST(DescriptorBufferSize, IsRoundedUpToTheOffsetAlignment) {
  struct Case {
    VkDeviceSize size, alignment, rounded;
  };
  for (const Case c : {Case{100, 64, 128}, Case{128, 64, 128}, Case{129, 64, 192}, Case{0, 4, 0}, Case{1, 4, 4},
                       Case{257, 4, 260}, Case{768, 4, 768}, Case{6, 1, 6}}) {
    EXPECT_EQ(foundation::align_descriptor_buffer_size(c.size, c.alignment), c.rounded) << c.size << " / " << c.alignment;
  }
}

TEST(DescriptorBuffer, RefusesANullDevice) {
  try {
    // The layout is null as well, so the device has to be checked before anything is asked about
    // the layout.
    DescriptorBufferInstance buffer(nullptr, "Pass Set 0 Descriptor Buffer", VK_NULL_HANDLE,
                                    {{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}});
    ADD_FAILURE() << "made without a device";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "GPU instance cannot be null.");
  }
}

// Binding 0 storage buffer, 1 uniform buffer, 3 three combined image samplers, 4 storage image.
class DescriptorBufferTest : public testing::ResourceFixture {
 protected:
  void SetUp() override {
    // The base goes first, because the device and the allocator it provides are used below.
    ResourceFixture::SetUp();
    // Binding 2 is left out on purpose: the offsets must be looked up by binding number and not by
    // position, and a later test writes to the gap.
    const std::vector<VkDescriptorSetLayoutBinding> bindings = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {4, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
    };
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // Vulkan requires this flag on a layout before its size and binding offsets may be queried for
    // a descriptor buffer.
    info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    ASSERT_EQ(vkCreateDescriptorSetLayout(gpu_.getDevice(), &info, nullptr, &layout_), VK_SUCCESS);
    // Built on the recording wrapper instead of the bare device, so that the object name is
    // captured and the descriptor properties can be replaced later.
    buffer_ = std::make_unique<DescriptorBufferInstance>(&recording_, "Test Set 0 Descriptor Buffer", layout_,
                                                         bindings);

    // Carries both usages, because the tests describe ranges of this one buffer as storage and as
    // uniform descriptors.
    storage_ = allocator_->create_buffer(foundation::BufferTemplate(
        "Storage", 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        foundation::MemoryUsage::GpuOnly, 0, 0, 0));
    // Three images match the descriptor count of binding 3, so each array element can hold a
    // different view.
    for (int i = 0; i < 3; ++i) {
      foundation::ImageTemplate image_template("Image " + std::to_string(i));
      image_template.set_image_size(4, 4, 0);
      images_.push_back(allocator_->create_image(std::move(image_template)));
    }
    sampler_ = foundation::make_sampler_instance(
        foundation::SamplerTemplate("Linear", VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR,
                                    VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                    VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_FALSE, 0.0f, 0.0f, 1000.0f, 1.0f),
        gpu_.getDevice());
  }

  // The null checks are needed because a fatal assertion in SetUp can leave the later members
  // unset. The objects made here go before the base releases what it provides.
  void release() override {
    if (buffer_) buffer_->cleanup();
    if (sampler_) sampler_->destroy();
    if (layout_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(gpu_.getDevice(), layout_, nullptr);
    ResourceFixture::release();
  }

  // Asks the driver directly, so the expected offset does not rest on the class under test.
  VkDeviceSize offset_of(uint32_t binding) const {
    VkDeviceSize offset = 0;
    vkGetDescriptorSetLayoutBindingOffsetEXT(gpu_.getDevice(), layout_, binding, &offset);
    return offset;
  }

  // The descriptor's bytes as the driver gives them, asked independently.
  std::vector<unsigned char> descriptor(VkDescriptorType type, const VkDescriptorAddressInfoEXT* buffer,
                                        const VkDescriptorImageInfo* image) const {
    VkDescriptorGetInfoEXT info{VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT};
    info.type = type;
    // The info holds a union of pointers, and the driver reads the member that belongs to the
    // type. Each type used in the tests therefore needs its own line here.
    if (type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) info.data.pStorageBuffer = buffer;
    if (type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) info.data.pUniformBuffer = buffer;
    if (type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) info.data.pCombinedImageSampler = image;
    if (type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) info.data.pStorageImage = image;
    std::vector<unsigned char> bytes(buffer_->get_descriptor_size(type));
    vkGetDescriptorEXT(gpu_.getDevice(), &info, bytes.size(), bytes.data());
    return bytes;
  }

  // Copies a range out of the mapped memory. The caller keeps offset plus size within the buffer,
  // as nothing is checked here.
  std::vector<unsigned char> stored(VkDeviceSize offset, VkDeviceSize size) const {
    const auto* memory = static_cast<const unsigned char*>(buffer_->info().mapped_data);
    return {memory + offset, memory + offset + size};
  }

  // Describes part of the 256-byte storage buffer, so start plus range should not exceed 256.
  // Different starts give descriptors that can be told apart.
  VkDescriptorAddressInfoEXT address(VkDeviceSize start, VkDeviceSize range) const {
    VkDescriptorAddressInfoEXT info{VK_STRUCTURE_TYPE_DESCRIPTOR_ADDRESS_INFO_EXT};
    info.address = storage_->buffer.address + start;
    info.range = range;
    info.format = VK_FORMAT_UNDEFINED;
    return info;
  }

  // Declared before buffer_, which keeps a pointer to it; members are destroyed in reverse order,
  // so the wrapper outlives the buffer.
  testing::RecordingGpu recording_{gpu_};
  VkDescriptorSetLayout layout_ = VK_NULL_HANDLE;
  std::unique_ptr<DescriptorBufferInstance> buffer_;
  std::shared_ptr<foundation::BufferInstance> storage_;
  std::vector<std::shared_ptr<foundation::ImageInstance>> images_;
  std::unique_ptr<foundation::SamplerInstance> sampler_;
};

TEST_F(DescriptorBufferTest, CoversTheLayoutAtItsOffsetsAndCarriesItsName) {
  VkDeviceSize layout_size = 0;
  vkGetDescriptorSetLayoutSizeEXT(gpu_.getDevice(), layout_, &layout_size);
  const VkDeviceSize alignment = gpu_.getDescriptorBufferProperties().descriptorBufferOffsetAlignment;
  // The layout's own size need not be a multiple of the offset alignment, so the buffer may be
  // larger than the layout asks for.
  EXPECT_EQ(buffer_->size(), foundation::align_descriptor_buffer_size(layout_size, alignment));
  EXPECT_EQ(buffer_->size() % alignment, 0u);
  EXPECT_EQ(buffer_->usage(), 0x620000u);
  EXPECT_NE(buffer_->address(), 0u);
  // Four entries for bindings 0, 1, 3 and 4: the gap at 2 gets none. The assertion is fatal
  // because at() would throw for a missing entry.
  ASSERT_EQ(buffer_->binding_offsets().size(), 4u);
  for (const uint32_t binding : {0u, 1u, 3u, 4u}) EXPECT_EQ(buffer_->binding_offsets().at(binding), offset_of(binding));
  EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_BUFFER, buffer_->buffer()), "Test Set 0 Descriptor Buffer");
  EXPECT_NE(buffer_->info().mapped_data, nullptr);
}

TEST_F(DescriptorBufferTest, DescriptorSizesComeFromTheDeviceProperties) {
  const auto p = gpu_.getDescriptorBufferProperties();
  const std::pair<VkDescriptorType, size_t> sizes[] = {
      {VK_DESCRIPTOR_TYPE_SAMPLER, p.samplerDescriptorSize},
      {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, p.combinedImageSamplerDescriptorSize},
      {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, p.sampledImageDescriptorSize},
      {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, p.storageImageDescriptorSize},
      {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, p.uniformTexelBufferDescriptorSize},
      {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, p.storageTexelBufferDescriptorSize},
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, p.uniformBufferDescriptorSize},
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, p.storageBufferDescriptorSize},
      {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, p.inputAttachmentDescriptorSize},
      {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, p.accelerationStructureDescriptorSize},
  };
  for (const auto& [type, size] : sizes) EXPECT_EQ(buffer_->get_descriptor_size(type), size) << type;
  // The device properties queried above have no size field for these types, so asking for one has
  // to throw instead of returning a made-up number.
  for (const VkDescriptorType type : {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC,
                                      VK_DESCRIPTOR_TYPE_INLINE_UNIFORM_BLOCK}) {
    try {
      buffer_->get_descriptor_size(type);
      ADD_FAILURE() << "a size for type " << type;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Descriptor type not implemented");
    }
  }
}

TEST_F(DescriptorBufferTest, WritesLandAtTheBindingOffsetsElementByElement) {
  const auto storage = address(0, 256);
  // Starts at 64 instead of 0, so the uniform descriptor refers to a different address from the
  // storage one.
  const auto uniform = address(64, 128);
  std::vector<VkDescriptorImageInfo> sampled;
  for (const auto& image : images_) {
    sampled.push_back({sampler_->sampler_, image->image.image_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
  }
  // The sampler is null because a storage image descriptor uses none. The view is that of image 1,
  // and the layout is general, as Vulkan requires for shader writes.
  const VkDescriptorImageInfo storage_image{VK_NULL_HANDLE, images_[1]->image.image_view, VK_IMAGE_LAYOUT_GENERAL};

  // These calls put entries in the queue; the memory is filled when update() runs, which must then
  // leave the queue empty.
  buffer_->write_buffer(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage.address, storage.range);
  buffer_->write_buffer(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniform.address, uniform.range);
  buffer_->write_descriptors(3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sampled)
      .write_descriptors(4, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, {storage_image})
      .update();
  EXPECT_TRUE(buffer_->pending_writes().empty());

  const auto expect_at = [&](VkDeviceSize offset, const std::vector<unsigned char>& bytes, const char* what) {
    EXPECT_EQ(stored(offset, bytes.size()), bytes) << what;
  };
  expect_at(offset_of(0), descriptor(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &storage, nullptr), "storage buffer");
  expect_at(offset_of(1), descriptor(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &uniform, nullptr), "uniform buffer");
  const VkDeviceSize s = buffer_->get_descriptor_size(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
  for (uint32_t i = 0; i < 3; ++i) {
    // Elements of one binding lie one descriptor size apart. With a size of 16, the three would
    // start 0, 16 and 32 bytes after the binding's offset.
    expect_at(offset_of(3) + i * s, descriptor(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, nullptr, &sampled[i]),
              "sampled image");
  }
  expect_at(offset_of(4), descriptor(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, nullptr, &storage_image), "storage image");
}

TEST_F(DescriptorBufferTest, LaterWritesWinAndLeaveOtherDescriptorsAlone) {
  const auto first = address(0, 64);
  const auto second = address(128, 64);
  const auto other = address(64, 32);
  buffer_->write_buffer(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, first.address, first.range);
  // Queued for the same place before any update, so the entries have to be stored in the order
  // they were queued for this one to win.
  buffer_->write_buffer(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, second.address, second.range);
  buffer_->write_buffer(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, other.address, other.range);
  buffer_->update();
  const auto second_bytes = descriptor(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &second, nullptr);
  EXPECT_EQ(stored(offset_of(0), second_bytes.size()), second_bytes);

  // The second update has an entry for binding 1 alone. Binding 0 must keep its bytes, so update()
  // may not clear or rebuild the whole buffer.
  buffer_->write_buffer(1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, first.address, first.range);
  buffer_->update();
  EXPECT_EQ(stored(offset_of(0), second_bytes.size()), second_bytes);
  const auto uniform_bytes = descriptor(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &first, nullptr);
  EXPECT_EQ(stored(offset_of(1), uniform_bytes.size()), uniform_bytes);
}

// The members are static because the hook takes a plain function pointer, which cannot carry an
// object or captures.
struct WaitCounter {
  static inline int waits = 0;
  static inline PFN_vkDeviceWaitIdle original = nullptr;
  static VkResult VKAPI_CALL wait(VkDevice device) {
    ++waits;
    // Forwards to the real function, so the device does wait and the caller sees its result.
    return original(device);
  }
};

TEST_F(DescriptorBufferTest, AnEmptyUpdateStillWaitsForTheDeviceAndChangesNothing) {
  const auto storage = address(0, 256);
  buffer_->write_buffer(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage.address, storage.range);
  buffer_->update();
  // Takes the whole buffer, padding included, so a stray write anywhere in it would show.
  const auto before = stored(0, buffer_->size());

  testing::ScopedVulkanHook<PFN_vkDeviceWaitIdle> hook(vkDeviceWaitIdle, &WaitCounter::wait);
  // Has to be set before the next wait, since the replacement calls through this pointer and it
  // starts out null.
  WaitCounter::original = hook.original();
  // The counter outlives a single test run, so it is reset before the call being measured.
  WaitCounter::waits = 0;
  buffer_->update();
  // The queue is empty at this point, yet one wait is expected: update() may not return early just
  // because there is nothing to store.
  EXPECT_EQ(WaitCounter::waits, 1);
  EXPECT_EQ(stored(0, buffer_->size()), before);
}

TEST_F(DescriptorBufferTest, AWriteToAnUndeclaredBindingIsRefusedAndQueuesNothing) {
  const VkDescriptorImageInfo image{sampler_->sampler_, images_[0]->image.image_view,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  // One valid entry goes in first, so the size checked below shows both that a refused write adds
  // nothing and that it does not drop earlier entries.
  buffer_->write_buffer(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage_->buffer.address, 256);
  // Binding 5 lies beyond the last one and binding 2 in the gap between declared ones. All three
  // kinds of write must make the same check.
  const std::function<void()> writes[] = {
      [&] { buffer_->write_buffer(5, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage_->buffer.address, 256); },
      [&] { buffer_->write_descriptors(2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, {image, image}); },
      [&] { buffer_->write_acceleration_structure(5, 0x1000); },
  };
  for (const auto& write : writes) {
    try {
      write();
      ADD_FAILURE() << "an undeclared binding was written";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Invalid binding index.");
    }
    EXPECT_EQ(buffer_->pending_writes().size(), 1u);
  }
}

// Past its descriptor count a write would land in the next binding; past the
// buffer's end, beyond the mapped block. Either is refused, naming the binding.
TEST_F(DescriptorBufferTest, AWritePastItsBindingOrTheBufferIsRefusedNamingTheBindingAndQueuesNothing) {
  std::vector<VkDescriptorImageInfo> four;
  for (uint32_t i = 0; i < 4; ++i) {
    // The fixture has three images, so the index wraps and the fourth entry uses image 0 again.
    four.push_back({sampler_->sampler_, images_[i % 3]->image.image_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
  }
  const VkDescriptorImageInfo storage_image{VK_NULL_HANDLE, images_[0]->image.image_view, VK_IMAGE_LAYOUT_GENERAL};
  auto wider = gpu_.getDescriptorBufferProperties();
  // Doubles the size the buffer will be told, while the layout and the allocation keep the real
  // one.
  wider.storageImageDescriptorSize *= 2;  // as a device whose storage images outgrow this layout's last binding
  const VkDeviceSize end = offset_of(4) + wider.storageImageDescriptorSize;
  // Rounding up may leave spare bytes after binding 4. The last case makes sense just when the
  // doubled descriptor reaches past them, so the test stops here otherwise.
  ASSERT_GT(end, buffer_->size());

  struct Case {
    const char* name;
    std::function<void()> write;
    std::string message;
  };
  const Case cases[] = {
      {"four images for three", [&] { buffer_->write_descriptors(3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, four); },
       "Descriptor write to binding 3 of Test Set 0 Descriptor Buffer: 4 descriptors for a binding of 3"},
      {"two for one",
       [&] { buffer_->write_descriptors(4, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, {storage_image, storage_image}); },
       "Descriptor write to binding 4 of Test Set 0 Descriptor Buffer: 2 descriptors for a binding of 1"},
      {"past the end",
       [&] {
         // Substituted inside the call, so the cases before it still see the real sizes. The
         // change lasts beyond this case, which is why it stands last in the table.
         recording_.substitute_descriptor_buffer_properties(wider);
         buffer_->write_descriptors(4, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, {storage_image});
       },
       "Descriptor write to binding 4 of Test Set 0 Descriptor Buffer: ends at byte " + std::to_string(end) +
           " of a " + std::to_string(buffer_->size()) + "-byte buffer"},
  };
  // This entry must still be the single one in the queue after each refused write.
  buffer_->write_buffer(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage_->buffer.address, 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.write();
      ADD_FAILURE() << "the write was queued";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(buffer_->pending_writes().size(), 1u);
  }
  // Puts the real sizes back; otherwise the accepted write to binding 4 below would be measured
  // with the doubled one and refused.
  recording_.substitute_descriptor_buffer_properties(gpu_.getDescriptorBufferProperties());

  // What a binding holds is accepted up to its last descriptor.
  four.pop_back();
  buffer_->write_descriptors(3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, four)
      .write_descriptors(4, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, {storage_image})
      .update();
  // Binding 4 comes right after the full array, so its bytes also show that the three images did
  // not spill over.
  EXPECT_EQ(stored(offset_of(4), buffer_->get_descriptor_size(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)),
            descriptor(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, nullptr, &storage_image));
}

TEST_F(DescriptorBufferTest, AnUnsupportedTypeIsQueuedButRefusedByUpdate) {
  const VkDescriptorImageInfo image{VK_NULL_HANDLE, images_[0]->image.image_view,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  // Binding 3 is declared for combined image samplers, and the queue still takes a sampled image:
  // the type has a known size and the binding exists, so the mismatch comes to light in update().
  buffer_->write_descriptors(3, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, {image});
  ASSERT_EQ(buffer_->pending_writes().size(), 1u);
  // The size is worked out when the write is queued, from the type passed in and not from the type
  // the layout declares.
  EXPECT_EQ(buffer_->pending_writes()[0].descriptor_size,
            gpu_.getDescriptorBufferProperties().sampledImageDescriptorSize);
  try {
    buffer_->update();
    ADD_FAILURE() << "a sampled image was stored";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unsupported descriptor type");
  }
  // The refused write is dropped and the memory unmapped: the next update works.
  EXPECT_TRUE(buffer_->pending_writes().empty());
  const auto storage = address(0, 256);
  // A valid write after the failure shows that the exception left the buffer usable, with its
  // bytes arriving at the usual offset.
  buffer_->write_buffer(0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storage.address, storage.range);
  buffer_->update();
  const auto bytes = descriptor(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &storage, nullptr);
  EXPECT_EQ(stored(offset_of(0), bytes.size()), bytes);
}

}  // namespace
}  // namespace velmora
