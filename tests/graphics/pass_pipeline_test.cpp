/*
 * Builds compute passes and bare pipelines on a real device and checks which descriptors, offsets,
 * names and shader modules reach the driver. Hooks put in place of Vulkan's function pointers send
 * the calls through DriverCalls, which notes them in static members and, save for acceleration
 * structure descriptors, hands them on. The fixture resets those members before a test, installs
 * the hooks once the device is up, and cleans up passes and pipelines before it removes them.
 * Materials can grow during a test, and the shared image array reads them afresh, which is how
 * rewritten descriptors come about.
 */
#include "graphics/gpu/pass_pipeline.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/material.hpp"
#include "foundation/sampler_instance.hpp"
#include "graphics/render/frame_graph.hpp"
#include "graphics/render/synchronization_manager.hpp"
#include "support/compute_test_pass.hpp"
#include "support/image_barrier.hpp"
#include "support/read_back.hpp"
#include "support/recording_gpu.hpp"
#include "support/resource_fixture.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora {
namespace {

using foundation::ResourceUsage;
using graphics::PassBindings;
using testing::ComputeTestPass;

// Wraps the driver's descriptor and binding calls to count and note them.
struct DriverCalls {
  // Static, because a Vulkan function pointer carries no user data that could lead a wrapper to an
  // object. The values therefore outlive a test, and SetUp has to reset them. This one counts
  // combined image sampler descriptors, including those without image data.
  static inline int image_sampler_descriptors = 0;
  // Keyed by view, so a later descriptor for the same view overwrites the earlier entry.
  static inline std::map<VkImageView, VkImageLayout> image_layouts;  // as each image descriptor names it
  static inline std::vector<VkDeviceAddress> structures;
  static inline int device_waits = 0;
  // One inner list per bind call, with the buffer addresses in binding order.
  static inline std::vector<std::vector<VkDeviceAddress>> bound;
  static inline std::vector<std::array<uint32_t, 3>> offsets;  // first set, buffer index, offset
  static inline std::vector<VkShaderModule> modules;
  static inline std::vector<VkShaderModule> destroyed_modules;
  static inline std::vector<uint32_t> push_constant_range_counts;

  // The driver's own functions, filled in by SetUp. Each must be set before its wrapper is first
  // called.
  static inline PFN_vkGetDescriptorEXT get_descriptor = nullptr;
  static inline PFN_vkDeviceWaitIdle wait_idle = nullptr;
  static inline PFN_vkCmdBindDescriptorBuffersEXT bind = nullptr;
  static inline PFN_vkCmdSetDescriptorBufferOffsetsEXT set_offsets = nullptr;
  static inline PFN_vkCreateShaderModule create_module = nullptr;
  static inline PFN_vkDestroyShaderModule destroy_module = nullptr;
  static inline PFN_vkCreatePipelineLayout create_layout = nullptr;

  // The member of the data union that may be read depends on info->type, so the type is tested
  // before the union is touched.
  static void VKAPI_CALL descriptor(VkDevice device, const VkDescriptorGetInfoEXT* info, size_t size, void* data) {
    if (info->type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) {
      ++image_sampler_descriptors;
      // Counted above even when there is no image data; without it there is no view to note.
      if (info->data.pCombinedImageSampler != nullptr) {
        image_layouts[info->data.pCombinedImageSampler->imageView] = info->data.pCombinedImageSampler->imageLayout;
      }
    }
    if (info->type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE && info->data.pStorageImage != nullptr) {
      image_layouts[info->data.pStorageImage->imageView] = info->data.pStorageImage->imageLayout;
    }
    if (info->type == VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR) {
      // Made-up structure addresses must not reach the driver.
      structures.push_back(info->data.accelerationStructure);
      // Leaves data unwritten, so a test may bind such a descriptor but must not dispatch with it.
      return;
    }
    get_descriptor(device, info, size, data);
  }
  static VkResult VKAPI_CALL wait(VkDevice device) {
    ++device_waits;
    return wait_idle(device);
  }
  static void VKAPI_CALL bind_buffers(VkCommandBuffer cmd, uint32_t count, const VkDescriptorBufferBindingInfoEXT* infos) {
    std::vector<VkDeviceAddress> addresses;
    // Copies the addresses out, since infos belongs to the caller and need not outlive the call.
    for (uint32_t i = 0; i < count; ++i) addresses.push_back(infos[i].address);
    bound.push_back(addresses);
    bind(cmd, count, infos);
  }
  static void VKAPI_CALL set_buffer_offsets(VkCommandBuffer cmd, VkPipelineBindPoint point, VkPipelineLayout layout,
                                            uint32_t first, uint32_t count, const uint32_t* indices,
                                            const VkDeviceSize* buffer_offsets) {
    // Vulkan gives set first + i the buffer index and offset at position i. A call with first 0
    // and three sets at offset 0 in buffers 0 to 2 is noted as {0, 0, 0}, {1, 1, 0}, {2, 2, 0}.
    for (uint32_t i = 0; i < count; ++i) {
      offsets.push_back({first + i, indices[i], static_cast<uint32_t>(buffer_offsets[i])});
    }
    set_offsets(cmd, point, layout, first, count, indices, buffer_offsets);
  }
  static VkResult VKAPI_CALL module(VkDevice device, const VkShaderModuleCreateInfo* info,
                                    const VkAllocationCallbacks* callbacks, VkShaderModule* result) {
    // The new handle is known once the driver has returned, so this wrapper forwards first and
    // notes afterwards, unlike the others.
    const VkResult status = create_module(device, info, callbacks, result);
    modules.push_back(*result);
    return status;
  }
  static void VKAPI_CALL module_destroyed(VkDevice device, VkShaderModule module,
                                         const VkAllocationCallbacks* callbacks) {
    destroyed_modules.push_back(module);
    destroy_module(device, module, callbacks);
  }
  static VkResult VKAPI_CALL layout(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                    const VkAllocationCallbacks* callbacks, VkPipelineLayout* result) {
    push_constant_range_counts.push_back(info->pushConstantRangeCount);
    return create_layout(device, info, callbacks, result);
  }
};

// Holds what the tests build, so that release can take it down in order. Passes and pipelines that
// need this are put into passes_ and pipelines_; the frame graph has a member of its own.
class PassPipelineTest : public testing::ResourceFixture {
 protected:
  void SetUp() override {
    ResourceFixture::SetUp();
    DriverCalls::image_sampler_descriptors = DriverCalls::device_waits = 0;
    DriverCalls::image_layouts.clear();
    DriverCalls::bound.clear();
    DriverCalls::structures.clear();
    DriverCalls::offsets.clear();
    DriverCalls::modules.clear();
    DriverCalls::destroyed_modules.clear();
    DriverCalls::push_constant_range_counts.clear();
    // From here the hooks are live while the pointers they forward through are still null or those
    // of the last test. No hooked Vulkan call may come between this line and the last of the
    // assignments below.
    hooks_.emplace();
    DriverCalls::get_descriptor = hooks_->descriptor.original();
    DriverCalls::wait_idle = hooks_->wait.original();
    DriverCalls::bind = hooks_->bind.original();
    DriverCalls::set_offsets = hooks_->offsets.original();
    DriverCalls::create_module = hooks_->module.original();
    DriverCalls::destroy_module = hooks_->module_destroyed.original();
    DriverCalls::create_layout = hooks_->layout.original();
    sampler_ = foundation::make_sampler_instance(
        foundation::SamplerTemplate("Nearest", VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                    VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                    VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE, 0.0f, 0.0f, 1000.0f, 1.0f),
        gpu_.getDevice());
  }

  void release() override {
    // Graph, passes and pipelines go first, while the hooks still forward and the device is alive.
    // Then the hooks are removed, and the base class tears down last. The null checks cover a test
    // that made no graph and a SetUp that stopped before the sampler.
    if (graph_) graph_->cleanup();
    for (auto& pass : passes_) pass->cleanup();
    for (auto& pipeline : pipelines_) pipeline->cleanup();
    hooks_.reset();
    if (sampler_) sampler_->destroy();
    ResourceFixture::release();
  }

  // 32 bit float channels let the tests compare exact values, with no rounding to eight bits in
  // between.
  static foundation::ImageTemplate float_template(const std::string& name, uint32_t width, uint32_t height) {
    foundation::ImageTemplate image_template(name);
    image_template.set_image_type(foundation::TextureType::Color, VK_FORMAT_R32G32B32A32_SFLOAT,
                                  foundation::ImageType::Image2D);
    image_template.set_image_size(width, height, 0);
    return image_template;
  }
  std::shared_ptr<foundation::ImageInstance> float_image(const std::string& name, uint32_t width, uint32_t height) {
    return allocator_->create_image(float_template(name, width, height));
  }

  // Makes the images of materials [materials_.size(), count), each 1 by 1 and
  // cleared to (m, k, 5m + k, 1) for slot k of material m, ready for sampling.
  void add_materials(uint32_t count) {
    // Collects the images of this call in slot order, so that one submission after the loop can
    // clear them together.
    std::vector<std::shared_ptr<foundation::ImageInstance>> made;
    for (uint32_t m = static_cast<uint32_t>(materials_.size()); m < count; ++m) {
      foundation::Material material;
      material.name = "Material " + std::to_string(m);
      // This order defines k, from 0 for albedo to 4 for occlusion. It must agree with the order
      // in which the image array lists a material's images, or the shader would find the colours
      // at the wrong elements.
      foundation::MaterialTexture* slots[] = {&material.config.albedo_texture, &material.config.metal_rough_texture,
                                              &material.config.normal_texture, &material.config.emissive_texture,
                                              &material.config.occlusion_texture};
      for (uint32_t k = 0; k < 5; ++k) {
        slots[k]->image = float_image(material.name + " " + std::to_string(k), 1, 1);
        slots[k]->sampler = sampler_->sampler_;
        made.push_back(slots[k]->image);
      }
      materials_.push_back(std::move(material));
    }
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
      for (size_t i = 0; i < made.size(); ++i) {
        // Index of the image in the whole array. Growing from 6 to 9 materials makes 15 images, so
        // the first one gets 9 * 5 - 15 + 0 = 30, which splits into material 30 / 5 = 6 and slot
        // 30 % 5 = 0.
        const uint32_t element = static_cast<uint32_t>(materials_.size() * 5 - made.size() + i);
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // The old layout may be undefined, since the clear replaces the contents anyway.
        transition(cmd, *made[i], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkClearColorValue color{{static_cast<float>(element / 5), static_cast<float>(element % 5),
                                       static_cast<float>(element), 1.0f}};
        vkCmdClearColorImage(cmd, made[i]->image.image_handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
        transition(cmd, *made[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // The barriers are recorded by hand, so the tracked layout has to be set by hand too;
        // otherwise whatever reads it later would start from a stale one.
        made[i]->current_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      }
    });
  }

  static void transition(VkCommandBuffer cmd, const foundation::ImageInstance& image, VkImageLayout from,
                         VkImageLayout to) {
    // Covers one mip level and one layer of a colour image, and leaves current_layout to the
    // caller.
    testing::full_image_barrier(cmd, image.image.image_handle, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}, from, to);
  }

  // Host-visible and coherent, so CPU writes need no explicit flush, and usable as a transfer
  // source, so the contents can be copied out.
  std::shared_ptr<foundation::BufferInstance> host_buffer(const std::string& name, VkDeviceSize size) {
    return allocator_->create_buffer(foundation::BufferTemplate(
        name, size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        foundation::MemoryUsage::Auto, foundation::ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0));
  }

  // The callback copies materials_ whenever it is asked, so materials added later show up without
  // touching the array. It captures the fixture, which must outlive those calls. Capacity counts
  // images and not materials: 12 has room for two materials of five and two images of a third.
  std::shared_ptr<foundation::ImageArrayInstance> material_array(uint64_t capacity) {
    return std::make_shared<foundation::ImageArrayInstance>(
        "PBR Textures", [this] { return materials_; }, capacity);
  }

  template <typename T>
  static std::vector<T> as(const std::vector<unsigned char>& bytes) {
    // Bytes beyond the last whole T are dropped: 10 bytes give two floats. Copying avoids reading
    // T through a pointer that may not be aligned for it.
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
  }

  // The three-set pass of descriptor_sets.comp over `target`, `data` and `array`.
  struct Push {
    // Copied byte for byte into the push constants, so order and types must match the block in the
    // shader: 16 bytes of scale, then the count at offset 16.
    float scale[4];
    uint32_t sample_count;
  };
  // Set 0 takes the storage image, set 1 the buffer and set 2 the image array, each at binding 0.
  // Construction already writes the descriptors, so the materials present at the call matter.
  std::shared_ptr<ComputeTestPass> three_set_pass(const std::shared_ptr<foundation::ImageInstance>& target,
                                                  const std::shared_ptr<foundation::BufferInstance>& data,
                                                  const std::shared_ptr<foundation::ImageArrayInstance>& array,
                                                  Push push) {
    PassBindings bindings;
    bindings
        .add_image_binding(0, 0, target, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                           VK_SHADER_STAGE_COMPUTE_BIT)
        .add_buffer_binding(1, 0, data, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                            VK_SHADER_STAGE_COMPUTE_BIT)
        .add_image_array_binding(2, 0, array, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                 VK_SHADER_STAGE_COMPUTE_BIT);
    std::vector<unsigned char> bytes(sizeof(Push));
    std::memcpy(bytes.data(), &push, sizeof(Push));
    ::testing::internal::CaptureStdout();
    // Standard output is captured around the construction and dropped, so what it prints stays out
    // of the test log.
    auto pass = std::make_shared<ComputeTestPass>(
        &recording_, ComputeTestPass::Setup{"Three Sets", "descriptor_sets.comp.spv", std::move(bindings),
                                            std::move(bytes), std::array<uint32_t, 2>{0, 0}, std::nullopt});
    ::testing::internal::GetCapturedStdout();
    passes_.push_back(pass);
    return pass;
  }

  // Records and submits the pass by itself, with no graph around it, so the caller must have put
  // its images into the right layouts.
  void record(graphics::RenderPass& pass) {
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) { pass.execute(cmd); });
  }

  // Wraps the fixture's device and notes the names given to Vulkan objects. Pipelines built on
  // gpu_ directly leave no names here.
  testing::RecordingGpu recording_{gpu_};
  // Installed after the device is up: loading the device's functions would overwrite them.
  struct Hooks {
    testing::ScopedVulkanHook<PFN_vkGetDescriptorEXT> descriptor{vkGetDescriptorEXT, &DriverCalls::descriptor};
    testing::ScopedVulkanHook<PFN_vkDeviceWaitIdle> wait{vkDeviceWaitIdle, &DriverCalls::wait};
    testing::ScopedVulkanHook<PFN_vkCmdBindDescriptorBuffersEXT> bind{vkCmdBindDescriptorBuffersEXT,
                                                                      &DriverCalls::bind_buffers};
    testing::ScopedVulkanHook<PFN_vkCmdSetDescriptorBufferOffsetsEXT> offsets{vkCmdSetDescriptorBufferOffsetsEXT,
                                                                              &DriverCalls::set_buffer_offsets};
    testing::ScopedVulkanHook<PFN_vkCreateShaderModule> module{vkCreateShaderModule, &DriverCalls::module};
    testing::ScopedVulkanHook<PFN_vkDestroyShaderModule> module_destroyed{vkDestroyShaderModule,
                                                                          &DriverCalls::module_destroyed};
    testing::ScopedVulkanHook<PFN_vkCreatePipelineLayout> layout{vkCreatePipelineLayout, &DriverCalls::layout};
  };
  // Empty until SetUp has brought the device up; emplace installs the hooks and reset removes
  // them.
  std::optional<Hooks> hooks_;
  std::vector<std::shared_ptr<graphics::RenderPass>> passes_;
  std::unique_ptr<foundation::SamplerInstance> sampler_;
  std::vector<foundation::Material> materials_;
  std::unique_ptr<graphics::FrameGraph> graph_;
  std::vector<std::shared_ptr<graphics::PassPipeline>> pipelines_;
};

TEST_F(PassPipelineTest, ThreeSetsAndPushConstantsDispatchAndReadBackExactValues) {
  add_materials(2);
  graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
  const auto target = graph_->add_resource(float_template("Target", 20, 12), 0);
  // 16 bytes for the four base floats written below, then room for 64 results of four floats.
  const auto data = graph_->add_resource(host_buffer("Data", 16 + 16 * 64));
  const float base[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  data->copy_to_mapped(gpu_.getAllocator(), base, sizeof(base));
  const auto array = graph_->add_resource(material_array(64));
  auto pass = three_set_pass(target, data, array, Push{{0.5f, 2.0f, 1.0f, -1.0f}, 10});
  graph_->add_pass(std::shared_ptr<graphics::RenderPass>(pass));
  ::testing::internal::CaptureStdout();
  graph_->compile();
  ::testing::internal::GetCapturedStdout();

  // Runs the graph once and checks both outputs. A failing ASSERT returns from the lambda alone,
  // so the rest of the test still goes on.
  const auto run_and_check = [&](uint32_t sample_count) {
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) { graph_->execute(cmd); });
    const auto pixels = as<float>(testing::read_back_image(gpu_, *allocator_, *target));
    ASSERT_EQ(pixels.size(), 20u * 12u * 4u);
    for (uint32_t y = 0; y < 12; ++y) {
      for (uint32_t x = 0; x < 20; ++x) {
        const float* p = &pixels[(y * 20 + x) * 4];
        // The channels are base times scale, 1 * 0.5, 2 * 2, 3 * 1 and 4 * -1, with x added to the
        // first and y to the second. The texel at x 3, y 2 is (3.5, 6, 3, -4). These values are
        // exact in binary floats, so they can be tested for equality.
        ASSERT_EQ(p[0], 0.5f + x);
        ASSERT_EQ(p[1], 4.0f + y);
        ASSERT_EQ(p[2], 3.0f);
        ASSERT_EQ(p[3], -4.0f);
      }
    }
    const auto values = as<float>(testing::read_back_buffer(gpu_, *allocator_, *data));
    for (uint32_t element = 0; element < sample_count; ++element) {
      // Skips the four base floats. Element 7 starts at float 4 + 28 = 32 and holds (1, 2, 7, 1):
      // material 1, slot 2.
      const float* texel = &values[4 + element * 4];
      EXPECT_EQ(texel[0], static_cast<float>(element / 5)) << "element " << element;
      EXPECT_EQ(texel[1], static_cast<float>(element % 5)) << "element " << element;
      EXPECT_EQ(texel[2], static_cast<float>(element)) << "element " << element;
      EXPECT_EQ(texel[3], 1.0f);
    }
  };
  // Two materials of five images fill ten elements.
  run_and_check(10);

  // Two more materials: the next record writes the array again and the
  // shader finds material m's k-th image at 5m + k.
  add_materials(4);
  Push grown{{0.5f, 2.0f, 1.0f, -1.0f}, 20};
  // Overwrites the pass's own bytes in place, so the next execution sends the new sample count
  // without a new pipeline or another compile.
  std::memcpy(pass->push_constants.data(), &grown, sizeof(Push));
  run_and_check(20);
  // The count is in materials, four, and not in their 20 images.
  EXPECT_EQ(array->count, 4u);
}

// The G-buffer pass, the shadow map's depth pass and the ray query all read
// "PBR Textures": each must follow the materials, whichever binds first.
TEST_F(PassPipelineTest, EveryPassSharingTheImageArrayRewritesItsOwnDescriptors) {
  add_materials(6);
  const auto array = material_array(1280);
  // Two separate pipelines over one shared array, both made while six materials exist.
  auto first = three_set_pass(float_image("First Target", 16, 16), host_buffer("First Data", 16 + 16 * 64), array,
                              Push{{1, 1, 1, 1}, 0});
  auto second = three_set_pass(float_image("Second Target", 16, 16), host_buffer("Second Data", 16 + 16 * 64),
                               array, Push{{1, 1, 1, 1}, 0});
  const auto bind = [&](ComputeTestPass& pass) {
    // Reset for each bind, so the result is what this bind alone wrote.
    DriverCalls::image_sampler_descriptors = 0;
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
      pass.pass_pipeline().bind_descriptors(cmd, VK_PIPELINE_BIND_POINT_COMPUTE);
    });
    return DriverCalls::image_sampler_descriptors;
  };
  // Six materials of five images. The first bind writes them even though construction has done so
  // before.
  EXPECT_EQ(bind(*first), 30);
  EXPECT_EQ(bind(*second), 30);
  add_materials(9);
  // The whole array is written again, 45 descriptors and not just the 15 new ones.
  EXPECT_EQ(bind(*first), 45);
  EXPECT_EQ(bind(*second), 45) << "the second pass must not take the first one's count for its own";
  // The material count is the same as at this pass's last bind, so nothing is written.
  EXPECT_EQ(bind(*second), 0);
  EXPECT_EQ(array->count, 9u);
}

TEST_F(PassPipelineTest, TheImageArrayIsRewrittenOnlyWhenTheMaterialCountChanges) {
  add_materials(6);
  const auto array = material_array(1280);
  auto pass = three_set_pass(float_image("Target", 16, 16), host_buffer("Data", 16 + 16 * 64), array,
                             Push{{1, 1, 1, 1}, 0});
  // Creating the pipeline writes the descriptors but leaves the array's count at 0. The first bind
  // therefore still sees a change, from 0 to 6, and writes them once more.
  EXPECT_EQ(DriverCalls::image_sampler_descriptors, 30);
  EXPECT_EQ(array->count, 0u);

  const auto bind = [&] {
    DriverCalls::image_sampler_descriptors = DriverCalls::device_waits = 0;
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
      pass->pass_pipeline().bind_descriptors(cmd, VK_PIPELINE_BIND_POINT_COMPUTE);
    });
  };
  bind();
  EXPECT_EQ(DriverCalls::image_sampler_descriptors, 30);
  EXPECT_EQ(array->count, 6u);
  add_materials(9);
  bind();
  EXPECT_EQ(DriverCalls::image_sampler_descriptors, 45);
  EXPECT_EQ(array->count, 9u);
  // Nine materials as before, so no descriptor is due.
  bind();
  EXPECT_EQ(DriverCalls::image_sampler_descriptors, 0);
  EXPECT_EQ(DriverCalls::device_waits, 0);
}

TEST_F(PassPipelineTest, TheArrayIsNeverWrittenBeyondItsCapacity) {
  add_materials(4);  // 20 images for 12 elements
  const auto target = float_image("Target", 16, 16);
  const auto data = host_buffer("Data", 16 + 16 * 64);
  const auto array = material_array(12);
  auto pass = three_set_pass(target, data, array, Push{{1, 1, 1, 1}, 12});
  // Construction stops at the capacity: materials 0 and 1 whole, then slots 0 and 1 of material 2.
  EXPECT_EQ(DriverCalls::image_sampler_descriptors, 12);
  DriverCalls::image_sampler_descriptors = 0;

  gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
    // The target goes to GENERAL for the shader's writes.
    transition(cmd, *target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    pass->execute(cmd);
  });
  EXPECT_EQ(DriverCalls::image_sampler_descriptors, 12);
  // Four materials are counted although eight of their images found no room.
  EXPECT_EQ(array->count, 4u);
  const auto values = as<float>(testing::read_back_buffer(gpu_, *allocator_, *data));
  // The third float of an element is its own index 5m + k, so element 11, slot 1 of material 2,
  // must hold 11.
  for (uint32_t element = 0; element < 12; ++element) EXPECT_EQ(values[4 + element * 4 + 2], float(element));
}

TEST_F(PassPipelineTest, NamesEveryObjectAfterThePassAndBindsEachSetAtItsIndex) {
  add_materials(1);
  // A capacity of 5 is just enough for the one material.
  auto pass = three_set_pass(float_image("Target", 16, 16), host_buffer("Data", 1040), material_array(5),
                             Push{{1, 1, 1, 1}, 0});
  auto& pipeline = pass->pass_pipeline();
  ASSERT_EQ(pipeline.descriptor_set_layouts().size(), 3u);
  ASSERT_EQ(pipeline.descriptor_buffers().size(), 3u);
  for (uint32_t set = 0; set < 3; ++set) {
    const std::string prefix = "Three Sets Set " + std::to_string(set);
    EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, pipeline.descriptor_set_layouts().at(set)),
              prefix + " Descriptor Set Layout");
    EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_BUFFER, pipeline.descriptor_buffers().at(set)->buffer()),
              prefix + " Descriptor Buffer");
  }
  EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_PIPELINE_LAYOUT, pipeline.pipeline_layout()), "Three Sets Pipeline Layout");
  EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_PIPELINE, pipeline.pipeline()), "Three Sets - Compute Pipeline");
  ASSERT_EQ(DriverCalls::modules.size(), 1u);
  EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_SHADER_MODULE, DriverCalls::modules[0]),
            "test/descriptor_sets.comp.spv");
  EXPECT_EQ(DriverCalls::push_constant_range_counts, std::vector<uint32_t>{1});
  EXPECT_EQ(pass->get_descriptor_buffers(), pipeline.descriptor_buffers());

  gpu_.immediateSubmit(
      [&](VkCommandBuffer cmd) { pipeline.bind_descriptors(cmd, VK_PIPELINE_BIND_POINT_COMPUTE); });
  // One call binds the buffers of the three sets together.
  ASSERT_EQ(DriverCalls::bound.size(), 1u);
  std::vector<VkDeviceAddress> addresses;
  // The addresses are expected in the order of the sets, which makes the buffer index equal to the
  // set index in the offsets below.
  for (const auto& [set, buffer] : pipeline.descriptor_buffers()) addresses.push_back(buffer->address());
  EXPECT_EQ(DriverCalls::bound[0], addresses);
  const std::vector<std::array<uint32_t, 3>> expected{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
  EXPECT_EQ(DriverCalls::offsets, expected);
}

TEST_F(PassPipelineTest, APassWithoutDescriptorSetsBindsNoDescriptorBuffers) {
  const auto values = host_buffer("Values", 100 * sizeof(uint32_t));
  // An 8 byte address and two 4 byte integers, 16 bytes without padding. The shader reaches the
  // buffer through the address, so it needs no descriptor.
  struct {
    VkDeviceAddress target;
    uint32_t count;
    uint32_t base;
  } push{values->buffer.address, 100, 7000};
  std::vector<unsigned char> bytes(sizeof(push));
  std::memcpy(bytes.data(), &push, sizeof(push));
  ::testing::internal::CaptureStdout();
  // emplace_back returns the stored pointer to the base class. The cast back is valid because a
  // ComputeTestPass is made right here.
  auto& pass = static_cast<ComputeTestPass&>(*passes_.emplace_back(std::make_shared<ComputeTestPass>(
      &gpu_, ComputeTestPass::Setup{"No Sets", "push_address.comp.spv", {}, std::move(bytes), std::nullopt,
                                    std::array<uint32_t, 3>{2, 1, 1}})));
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(pass.pass_pipeline().descriptor_buffers().empty());
  record(pass);
  // A call with zero buffers would still have added an empty list, so this shows that no bind call
  // was made at all.
  EXPECT_TRUE(DriverCalls::bound.empty());
  EXPECT_TRUE(DriverCalls::offsets.empty());
  const auto written = as<uint32_t>(testing::read_back_buffer(gpu_, *allocator_, *values));
  // Value i is the base plus i, from 7000 to 7099.
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(written[i], 7000 + i);
}

TEST_F(PassPipelineTest, AttachmentsTakeNoLayoutBindingAndAnEmptyRangeNoPushConstants) {
  const auto uniform = allocator_->create_buffer(foundation::BufferTemplate(
      "Uniform", 64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, foundation::MemoryUsage::GpuOnly, 0, 0, 0));
  foundation::ImageTemplate depth_template("Depth");
  depth_template.set_image_type(foundation::TextureType::Depth, VK_FORMAT_D32_SFLOAT, foundation::ImageType::Image2D);
  PassBindings bindings;
  // One uniform buffer next to a colour and a depth attachment: three records that must give a
  // single layout binding.
  bindings
      .add_buffer_binding(0, 0, uniform, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                          VK_SHADER_STAGE_FRAGMENT_BIT)
      .add_attachment(float_image("Colour", 16, 16), 0)
      .add_attachment(allocator_->create_image(std::move(depth_template)), 0);

  auto& pipeline = *pipelines_.emplace_back(std::make_shared<graphics::PassPipeline>(&recording_, "Attachments"));
  pipeline.create_descriptor_buffers(bindings.image_bindings, bindings.buffer_bindings, bindings.image_array_bindings,
                                     bindings.acceleration_structure_bindings);
  ASSERT_EQ(pipeline.layout_bindings().size(), 1u);
  ASSERT_EQ(pipeline.layout_bindings().at(0).size(), 1u);
  const VkDescriptorSetLayoutBinding& binding = pipeline.layout_bindings().at(0).at(0);
  EXPECT_EQ(binding.descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
  EXPECT_EQ(binding.descriptorCount, 1u);
  EXPECT_EQ(binding.stageFlags, VK_SHADER_STAGE_FRAGMENT_BIT);
  EXPECT_EQ(pipeline.descriptor_buffers().size(), 1u);
  EXPECT_EQ(pipeline.descriptor_buffers().at(0)->binding_offsets().size(), 1u);

  // The range was left at its default, so the layout must be created with no range. Passing one of
  // size zero would break Vulkan's rules.
  pipeline.create_pipeline_layout(bindings.push_constant_range);
  EXPECT_EQ(DriverCalls::push_constant_range_counts, std::vector<uint32_t>{0});
  // No shader was added, so creating the pipeline has to throw; reaching ADD_FAILURE means that it
  // did not.
  try {
    pipeline.create_compute_pipeline();
    ADD_FAILURE() << "a pipeline without its compute stage";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Missing shader stage");
  }
}

TEST_F(PassPipelineTest, ASecondShaderForAStageIsReleasedAndTheFirstKept) {
  auto& pipeline = *pipelines_.emplace_back(std::make_shared<graphics::PassPipeline>(&recording_, "Twice"));
  pipeline.add_shader("test/descriptor_sets.comp.spv", VK_SHADER_STAGE_COMPUTE_BIT);
  // Same stage as the line above. The module is created before it is turned away, which is why two
  // are counted below.
  pipeline.add_shader("test/push_address.comp.spv", VK_SHADER_STAGE_COMPUTE_BIT);
  ASSERT_EQ(DriverCalls::modules.size(), 2u);
  // The second module is gone at once, unnamed; the stage keeps the first.
  EXPECT_EQ(DriverCalls::destroyed_modules, std::vector<VkShaderModule>{DriverCalls::modules[1]});
  EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_SHADER_MODULE, DriverCalls::modules[0]),
            "test/descriptor_sets.comp.spv");
  EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_SHADER_MODULE, DriverCalls::modules[1]), "");
  pipeline.cleanup();
  // Cleanup destroys the one module left, so each of the two is destroyed exactly once.
  EXPECT_EQ(DriverCalls::destroyed_modules, (std::vector<VkShaderModule>{DriverCalls::modules[1], DriverCalls::modules[0]}));
}

// Each image descriptor names the layout the barrier rules leave its image in
// for that binding: a depth image read by the fragment stage alone in the
// depth read-only layout, one sampled in compute in the shader read-only one.
TEST_F(PassPipelineTest, EachImageDescriptorNamesTheLayoutItsBarrierLeavesTheImageIn) {
  const auto depth_image = [this](const std::string& name) {
    foundation::ImageTemplate depth_template(name);
    depth_template.set_image_type(foundation::TextureType::Depth, VK_FORMAT_D32_SFLOAT,
                                  foundation::ImageType::Image2D);
    depth_template.set_image_size(16, 16, 0);
    return allocator_->create_image(std::move(depth_template));
  };
  struct Binding {
    std::shared_ptr<foundation::ImageInstance> image;
    ResourceUsage usage;
    VkDescriptorType type;
    VkShaderStageFlags stages;
    // Expected both in the written descriptor and as the new layout of the barrier.
    VkImageLayout layout;
  };
  // The third case repeats the first with a colour image. Usage, descriptor type and stage are the
  // same, so the different layout comes from the kind of image.
  const Binding cases[] = {
      {depth_image("Depth Read In Fragment"), ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
       VK_SHADER_STAGE_FRAGMENT_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
      {depth_image("Depth Sampled In Compute"), ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
       VK_SHADER_STAGE_COMPUTE_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
      {float_image("Colour Read In Fragment", 16, 16), ResourceUsage::Read, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
       VK_SHADER_STAGE_FRAGMENT_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
      {float_image("Storage", 16, 16), ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
       VK_SHADER_STAGE_COMPUTE_BIT, VK_IMAGE_LAYOUT_GENERAL},
  };
  PassBindings bindings;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Binding& c = cases[i];
    // A storage image is accessed without a sampler.
    const VkSampler sampler = c.type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE ? VK_NULL_HANDLE : sampler_->sampler_;
    bindings.add_image_binding(0, i, c.image, sampler, c.usage, c.type, c.stages);
  }
  auto& pipeline = *pipelines_.emplace_back(std::make_shared<graphics::PassPipeline>(&gpu_, "Layouts"));
  // This call already writes the descriptors; no shader, pipeline layout or bind is needed for the
  // check.
  pipeline.create_descriptor_buffers(bindings.image_bindings, bindings.buffer_bindings, bindings.image_array_bindings,
                                     bindings.acceleration_structure_bindings);

  for (const Binding& c : cases) {
    const std::string& name = c.image->image_template.name;
    const auto written = DriverCalls::image_layouts.find(c.image->image.image_view);
    // Guards the dereference below against an image whose descriptor was not written.
    ASSERT_NE(written, DriverCalls::image_layouts.end()) << name;
    EXPECT_EQ(written->second, c.layout) << name;
    // The visitor gathers barriers in a list that the test reads directly. Nothing is recorded
    // here, so a null command buffer will do.
    graphics::SynchronizationManager::SynchronizationVisitor barriers(VK_NULL_HANDLE);
    c.image->accept(barriers, c.usage, c.stages, c.type);
    ASSERT_EQ(barriers.image_barriers.size(), 1u) << name;
    // Compared with the layout noted from the descriptor, so the two sides cannot drift apart
    // unnoticed.
    EXPECT_EQ(barriers.image_barriers[0].newLayout, written->second) << name;
  }
}

TEST_F(PassPipelineTest, AMissingShaderFileIsReportedWithItsPath) {
  graphics::PassPipeline pipeline(&gpu_, "Missing");
  // The path starts at the working directory and keeps its ".." part, so the expected text is
  // computed at run time and not spelled out.
  const std::string expected =
      "Error: Could not open shader file: " +
      (std::filesystem::current_path() / "../shaders/" / "missing.comp.spv").string();
  try {
    pipeline.add_shader("missing.comp.spv", VK_SHADER_STAGE_COMPUTE_BIT);
    ADD_FAILURE() << "a missing file was loaded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), expected);
    // The folder and the file name must be joined with a single slash.
    EXPECT_NE(std::string(error.what()).find("../shaders/missing.comp.spv"), std::string::npos);
  }
}

TEST_F(PassPipelineTest, TheStructureDescriptorFollowsTheStructureAndIsNotWrittenWithoutOne) {
  // The holder is bound while it has no structure in it; the test puts one in later.
  const auto tlas = std::make_shared<foundation::AccelerationStructureInstance>(nullptr);
  PassBindings bindings;
  bindings
      .add_image_binding(0, 0, float_image("Target", 16, 16), VK_NULL_HANDLE, ResourceUsage::Write,
                         VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT)
      .add_acceleration_structure_binding(0, 1, tlas, ResourceUsage::Read,
                                          VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_SHADER_STAGE_COMPUTE_BIT);
  auto& pipeline = *pipelines_.emplace_back(std::make_shared<graphics::PassPipeline>(&gpu_, "Structure"));
  pipeline.create_descriptor_buffers(bindings.image_bindings, bindings.buffer_bindings, bindings.image_array_bindings,
                                     bindings.acceleration_structure_bindings);
  pipeline.create_pipeline_layout(bindings.push_constant_range);
  const auto bind = [&] {
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
      pipeline.bind_descriptors(cmd, VK_PIPELINE_BIND_POINT_COMPUTE);
    });
  };
  // No structure yet: nothing to name.
  EXPECT_TRUE(DriverCalls::structures.empty());
  // Binding must get along with the empty holder: no descriptor is written and nothing fails.
  bind();
  EXPECT_TRUE(DriverCalls::structures.empty());

  auto structure = std::make_shared<foundation::AccelerationStructure>();
  structure->address = 0x10000;
  tlas->acceleration_structure = structure;
  // The structure appeared after the pipeline was made, so it is this bind that has to notice it.
  bind();
  EXPECT_EQ(DriverCalls::structures, std::vector<VkDeviceAddress>{0x10000});
  // The address is the one written last time, so there is no second write.
  bind();
  EXPECT_EQ(DriverCalls::structures.size(), 1u);

  // A rebuilt structure is written again at the next bind.
  structure->address = 0x20000;
  // The object is the same and just its address has changed. The pipeline therefore has to compare
  // addresses; comparing pointers would miss the rebuild.
  bind();
  EXPECT_EQ(DriverCalls::structures, (std::vector<VkDeviceAddress>{0x10000, 0x20000}));
}

TEST(LayoutBindings, ALaterRecordReplacesAnEarlierOneAndAttachmentsAreSkipped) {
  // Needs no device: the resources are null, as the layout is built from set, binding, type,
  // stages and count. The second record stands for an attachment, marked by the MAX_ENUM type, and
  // must leave no set 0 behind.
  const std::vector<foundation::ResourceBinding> first{
      {nullptr, 1, 2, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT, 1, VK_NULL_HANDLE,
       ResourceUsage::Write},
      {nullptr, 0, 0, VK_DESCRIPTOR_TYPE_MAX_ENUM, VK_SHADER_STAGE_FRAGMENT_BIT, 1, VK_NULL_HANDLE,
       ResourceUsage::Write}};
  const std::vector<foundation::ResourceBinding> second{
      {nullptr, 1, 2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT, 1280, VK_NULL_HANDLE,
       ResourceUsage::Read}};
  graphics::LayoutBindings layout;
  graphics::add_layout_bindings(layout, first);
  // Names set 1, binding 2 again, so the order of these two calls decides which record stays.
  graphics::add_layout_bindings(layout, second);
  ASSERT_EQ(layout.size(), 1u);
  ASSERT_EQ(layout.at(1).size(), 1u);
  const auto& binding = layout.at(1).at(2);
  EXPECT_EQ(binding.binding, 2u);
  EXPECT_EQ(binding.descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
  EXPECT_EQ(binding.descriptorCount, 1280u);
  // Fragment alone: the compute stage of the earlier record is replaced and not added to.
  EXPECT_EQ(binding.stageFlags, VK_SHADER_STAGE_FRAGMENT_BIT);
  EXPECT_EQ(binding.pImmutableSamplers, nullptr);
}

}  // namespace
}  // namespace velmora
