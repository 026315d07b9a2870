/*
 * Checks what resource instances have in common: accept hands the instance and its arguments to
 * the visitor overload for its kind, and a new instance starts with a name, no handle and no
 * recorded access. A visitor that writes down its calls makes the dispatch visible. The instances
 * are built around empty allocations and null handles, so no device is needed. The last test
 * covers the sampler template, which turns its arguments into a Vulkan create info.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/image_instance.hpp"
#include "foundation/sampler_instance.hpp"

namespace velmora {
namespace {

using namespace foundation;

// Records which visit ran, with what.
class RecordingVisitor final : public ResourceVisitor {
 public:
  // The four overloads differ just in the label they pass on, so the label in calls tells which
  // one accept chose.
  void visit(AccelerationStructureInstance& i, ResourceUsage u, VkShaderStageFlags s, VkDescriptorType t) override {
    record("acceleration structure", i, u, s, t);
  }
  void visit(ImageArrayInstance& i, ResourceUsage u, VkShaderStageFlags s, VkDescriptorType t) override {
    record("image array", i, u, s, t);
  }
  void visit(ImageInstance& i, ResourceUsage u, VkShaderStageFlags s, VkDescriptorType t) override {
    record("image", i, u, s, t);
  }
  void visit(BufferInstance& i, ResourceUsage u, VkShaderStageFlags s, VkDescriptorType t) override {
    record("buffer", i, u, s, t);
  }

  std::vector<std::string> calls;
  // Does not own the instance; it may be read while the visited object is alive.
  const ResourceInstance* last = nullptr;
  ResourceUsage usage{};
  VkShaderStageFlags stages = 0;
  VkDescriptorType type{};

 private:
  // Takes the base class, so the stored address can be compared with a ResourceInstance pointer
  // whatever the kind.
  void record(const char* kind, ResourceInstance& i, ResourceUsage u, VkShaderStageFlags s, VkDescriptorType t) {
    calls.emplace_back(kind);
    last = &i;
    usage = u;
    stages = s;
    type = t;
  }
};

// Gives a 64-byte buffer template in which the name is the one thing that varies.
BufferTemplate small_buffer(std::string name) {
  return BufferTemplate(std::move(name), 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryUsage::CpuToGpu, 0, 0, 0);
}

TEST(ResourceInstance, AcceptCallsTheVisitOfItsOwnKindWithItsArguments) {
  auto image = std::make_shared<ImageInstance>(ImageTemplate("Image"), AllocatedImage{}, VkExtent3D{1, 1, 1});
  auto buffer = std::make_shared<BufferInstance>(small_buffer("Buffer"), AllocatedBuffer{});
  auto array = std::make_shared<ImageArrayInstance>("Array", ImageArrayInstance::MaterialSource{}, 1280);
  auto tlas = std::make_shared<AccelerationStructureInstance>(std::make_shared<AccelerationStructure>());
  struct Case {
    ResourceInstance* instance;
    const char* kind;
  };
  // Going through the base pointer makes accept a virtual call, which is the dispatch under test.
  for (const Case& c : {Case{image.get(), "image"}, Case{buffer.get(), "buffer"}, Case{array.get(), "image array"},
                        Case{tlas.get(), "acceleration structure"}}) {
    // A new visitor for each instance keeps calls from carrying over, so the list must hold
    // exactly one entry; a second visit would fail too.
    RecordingVisitor visitor;
    // The arguments are the same for all four kinds, even where a storage image type does not suit
    // the resource, because they are expected to pass through unchanged.
    c.instance->accept(visitor, ResourceUsage::Write, VK_SHADER_STAGE_COMPUTE_BIT, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
    ASSERT_EQ(visitor.calls, std::vector<std::string>{c.kind});
    EXPECT_EQ(visitor.last, c.instance);
    EXPECT_EQ(visitor.usage, ResourceUsage::Write);
    EXPECT_EQ(visitor.stages, VK_SHADER_STAGE_COMPUTE_BIT);
    EXPECT_EQ(visitor.type, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  }
}

// ResourceVisitor is given no overload for samplers here, so accept must return without calling
// any of the four.
TEST(ResourceInstance, SamplerAcceptsNoVisitor) {
  SamplerInstance sampler(SamplerTemplate("S", VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR,
                                          VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                          VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_FALSE, 0, 0, 1, 1),
                          VK_NULL_HANDLE);
  RecordingVisitor visitor;
  sampler.accept(visitor, ResourceUsage::Read, VK_SHADER_STAGE_FRAGMENT_BIT, VK_DESCRIPTOR_TYPE_SAMPLER);
  EXPECT_TRUE(visitor.calls.empty());
  EXPECT_EQ(sampler.name, "S");
  EXPECT_EQ(sampler.handle, ResourceInstance::kNoHandle);
}

TEST(ResourceInstance, AccelerationStructureInstancesAreAlwaysNamedTLASAndShareTheRecord) {
  auto record = std::make_shared<AccelerationStructure>();
  record->address = 42;
  AccelerationStructureInstance a(record);
  AccelerationStructureInstance b(std::make_shared<AccelerationStructure>());
  EXPECT_EQ(a.name, "TLAS");
  EXPECT_EQ(b.name, "TLAS");
  EXPECT_EQ(a.acceleration_structure, record);
  // One owner is the local variable and the other is instance a. Instance b has a record of its
  // own and adds nothing to the count.
  EXPECT_EQ(record.use_count(), 2);
}

TEST(ResourceInstance, InstancesTakeTheTemplateNameAndStartUnregistered) {
  BufferInstance buffer(small_buffer("Vertex Buffer"), AllocatedBuffer{});
  EXPECT_EQ(buffer.name, "Vertex Buffer");
  EXPECT_EQ(buffer.buffer_template.name, "Vertex Buffer");
  EXPECT_EQ(buffer.buffer_template.size, 64u);
  // Compares with all 64 bits set, written out instead of through kNoHandle, so the value itself
  // is pinned.
  EXPECT_EQ(buffer.handle, ~uint64_t{0});
  EXPECT_EQ(buffer.current_access, 0u);
  EXPECT_EQ(buffer.current_stage, 0u);
  ImageArrayInstance array("PBR Textures", {}, 1280);
  EXPECT_EQ(array.count, 0u);
  // The limit is kept apart from the number of images held, which starts at 0.
  EXPECT_EQ(array.max_count, 1280u);
}

TEST(ResourceInstance, ImagesWithUploadedContentsStartShaderReadOnly) {
  const unsigned char bytes[] = {0, 0, 0, 0};
  ImageTemplate cleared("Cleared");
  ImageTemplate from_file("File");
  from_file.set_initial_value("a.png");
  ImageTemplate from_bytes("Bytes");
  from_bytes.set_initial_data(bytes, sizeof bytes);
  // Pointers let the loop move from each template; a list of templates by value would need copies.
  const std::pair<ImageTemplate*, VkImageLayout> cases[] = {{&cleared, VK_IMAGE_LAYOUT_UNDEFINED},
                                                            {&from_file, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                                                            {&from_bytes, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
  for (const auto& [image_template, layout] : cases) {
    // The name is copied before the move, since the template gives up its contents on the next
    // line.
    const std::string name = image_template->name;
    ImageInstance image(std::move(*image_template), AllocatedImage{}, VkExtent3D{2, 3, 1});
    EXPECT_EQ(image.name, name);
    EXPECT_EQ(image.image_template.name, name);
    // The starting layout follows from the initial value: a clear colour leaves it undefined,
    // while a path or bytes mean contents that are expected to be ready for shader reads.
    EXPECT_EQ(image.current_layout, layout) << name;
    EXPECT_EQ(image.current_access, 0u);
    EXPECT_EQ(image.current_stage, 0u);
    // Width, height and depth are 2, 3 and 1, so an exchanged dimension would show.
    EXPECT_EQ(image.extent.height, 3u);
  }
}

// Neighbouring arguments of the same type get different values, such as nearest for magnification
// and linear for minification, so that two swapped parameters would be noticed.
TEST(SamplerTemplate, FillsTheCreateInfoFromItsArgumentsAndFixesTheRest) {
  const SamplerTemplate t("Linear", VK_FILTER_NEAREST, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST,
                          VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT,
                          VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_TRUE, 0.5f, 1.0f, 8.0f, 4.0f);
  const VkSamplerCreateInfo& i = t.create_info;
  EXPECT_EQ(i.sType, VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  EXPECT_EQ(i.pNext, nullptr);
  EXPECT_EQ(i.flags, 0u);
  EXPECT_EQ(i.magFilter, VK_FILTER_NEAREST);
  EXPECT_EQ(i.minFilter, VK_FILTER_LINEAR);
  EXPECT_EQ(i.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
  EXPECT_EQ(i.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
  EXPECT_EQ(i.addressModeV, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
  EXPECT_EQ(i.addressModeW, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
  EXPECT_EQ(i.anisotropyEnable, VK_TRUE);
  EXPECT_EQ(i.mipLodBias, 0.5f);
  EXPECT_EQ(i.minLod, 1.0f);
  EXPECT_EQ(i.maxLod, 8.0f);
  EXPECT_EQ(i.maxAnisotropy, 4.0f);
  // From here on the values come from no argument, apart from being fixed by the template:
  // comparison off, an opaque black border and normalised coordinates.
  EXPECT_EQ(i.compareEnable, VK_FALSE);
  EXPECT_EQ(i.compareOp, VK_COMPARE_OP_NEVER);
  EXPECT_EQ(i.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK);
  EXPECT_EQ(i.unnormalizedCoordinates, VK_FALSE);
}

}  // namespace
}  // namespace velmora
