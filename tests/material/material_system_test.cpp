/*
 * Exercises the material system on the test device: the textures, samplers and material it
 * prepares, the storage buffer of material records, the dirty pass and cleanup. The fixture has
 * already prepared everything when a test body starts, so the tests inspect the repository and the
 * mapped buffer. Edits reach that buffer by two paths: update() writes the materials flagged
 * dirty, and write_material() writes one config at a given index. Image checks must flush the task
 * queue before reading back.
 */
#include "application/scene/material_system.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/error_checkerboard.hpp"
#include "material/material_fixture.hpp"
#include "support/read_back.hpp"

namespace velmora {
namespace {

using foundation::MaterialConstants;
using foundation::kNoTexture;

class MaterialSystemTest : public testing::MaterialFixture {
 protected:
  // The buffer is host-visible: read it the way the host wrote it.
  std::vector<unsigned char> buffer_bytes() {
    const auto& buffer = *repository_.material_buffers->constant_buffer;
    void* mapped = nullptr;
    EXPECT_EQ(gpu_.getAllocator()->map_memory(buffer.get_allocation(), &mapped), VK_SUCCESS);
    const auto* begin = static_cast<const unsigned char*>(mapped);
    // Copied before the unmap, since the mapped pointer is invalid afterwards; the result is a
    // snapshot, so a later write needs another call.
    std::vector<unsigned char> bytes(begin, begin + buffer.buffer_template.size);
    gpu_.getAllocator()->unmap_memory(buffer.get_allocation());
    return bytes;
  }
  MaterialConstants record(const std::vector<unsigned char>& bytes, size_t index) {
    MaterialConstants constants;
    // Records are packed back to back: index 3 starts at 3 * 64 = byte 192. The copy avoids
    // reading a byte array through a MaterialConstants pointer, and the index must stay below 256.
    std::memcpy(&constants, bytes.data() + index * sizeof(MaterialConstants), sizeof(MaterialConstants));
    return constants;
  }
  static bool same_bytes(const MaterialConstants& a, const MaterialConstants& b) {
    return std::memcmp(&a, &b, sizeof(MaterialConstants)) == 0;
  }
};

// Counts the device-wide waits of the dirty-material pass.
int wait_count = 0;
PFN_vkDeviceWaitIdle real_wait_idle = nullptr;
VkResult VKAPI_CALL counting_wait_idle(VkDevice device) {
  ++wait_count;
  return real_wait_idle(device);
}

// Swaps the global vkDeviceWaitIdle pointer for its own lifetime. Only one may live at a time: a
// second would save the counting function as the real one, and the call would recurse without end.
class WaitCounter {
 public:
  WaitCounter() {
    real_wait_idle = vkDeviceWaitIdle;
    vkDeviceWaitIdle = counting_wait_idle;
    wait_count = 0;
  }
  ~WaitCounter() { vkDeviceWaitIdle = real_wait_idle; }
};

TEST_F(MaterialSystemTest, PreparesTheDefaultTexturesMaterialAndSamplers) {
  const std::array<const char*, 6> names = {"Default Color Image",    "Default Metallic Roughness Image",
                                            "Default Normal Image",   "Default Emissive Image",
                                            "Default Occlusion Image", "Error Checkerboard Image"};
  ASSERT_EQ(repository_.textures.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(repository_.textures[i]->name, names[i]);
    // The base-colour and emissive images are sRGB as the textures they stand in for.
    const bool colour = i == 0 || i == 3;
    EXPECT_EQ(repository_.textures[i]->image_template.format,
              colour ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM)
        << names[i];
    EXPECT_FALSE(repository_.textures[i]->image_template.mipmapped);
    const uint32_t side = i == 5 ? 16 : 1;
    EXPECT_EQ(repository_.textures[i]->extent.width, side);
    EXPECT_EQ(repository_.textures[i]->extent.height, side);
  }
  // Compares the pointers, so each default slot must share the image listed in the repository, not
  // hold an equal copy.
  const auto& defaults = repository_.default_material;
  EXPECT_EQ(defaults.albedo.image, repository_.textures[0]);
  EXPECT_EQ(defaults.metal_rough.image, repository_.textures[1]);
  EXPECT_EQ(defaults.normal.image, repository_.textures[2]);
  EXPECT_EQ(defaults.emissive.image, repository_.textures[3]);
  EXPECT_EQ(defaults.occlusion.image, repository_.textures[4]);
  EXPECT_EQ(defaults.error_checkerboard_image, repository_.textures[5]);

  const float max_anisotropy = gpu_.getPhysicalDeviceProperties().limits.maxSamplerAnisotropy;
  struct SamplerCase {
    const foundation::DefaultTextureSlot* slot;
    const char* name;
    bool anisotropic;
  };
  for (const SamplerCase& c : {SamplerCase{&defaults.albedo, "Albedo Sampler", true},
                               SamplerCase{&defaults.metal_rough, "Metal Rough Sampler", true},
                               SamplerCase{&defaults.normal, "NormalMapSampler", true},
                               SamplerCase{&defaults.emissive, "EmissiveSampler", false},
                               SamplerCase{&defaults.occlusion, "Ao Sampler", false}}) {
    ASSERT_TRUE(c.slot->sampler) << c.name;
    EXPECT_EQ(c.slot->sampler->name, c.name);
    EXPECT_NE(c.slot->sampler->sampler_, VK_NULL_HANDLE);
    const VkSamplerCreateInfo& info = c.slot->sampler->sampler_template.create_info;
    EXPECT_EQ(info.anisotropyEnable, c.anisotropic ? VK_TRUE : VK_FALSE) << c.name;
    EXPECT_EQ(info.maxAnisotropy, c.anisotropic ? max_anisotropy : 1.0f) << c.name;
    EXPECT_EQ(info.magFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(info.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
    EXPECT_EQ(info.addressModeW, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    EXPECT_EQ(info.maxLod, 1000.0f);
  }

  ASSERT_EQ(repository_.materials.size(), 1u);
  const foundation::Material& material = repository_.materials[0];
  EXPECT_EQ(material.name, "default_material");
  // Still dirty after preparing, so the first update() writes it; the dirty-pass test relies on
  // this.
  EXPECT_TRUE(material.is_dirty);
  // Passes whatever the struct's defaults are, so the literal values below pin them separately.
  EXPECT_TRUE(same_bytes(material.config.constants, MaterialConstants{}));
  EXPECT_FALSE(material.config.double_sided);
  EXPECT_FALSE(material.config.transparent);
  // glTF's default material: white, metallic 1, roughness 1, no emission, opaque.
  const MaterialConstants& constants = material.config.constants;
  for (int c = 0; c < 4; ++c) EXPECT_EQ(constants.albedo_factor[c], 1.0f) << c;
  EXPECT_EQ(constants.metallic, 1.0f);
  EXPECT_EQ(constants.roughness, 1.0f);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(constants.emissive_factor[c], 0.0f) << c;
  EXPECT_EQ(constants.emissive_strength, 1.0f);
  EXPECT_EQ(constants.occlusion_strength, 1.0f);
  EXPECT_EQ(constants.alpha_cutoff, 0.0f);
  EXPECT_EQ(constants.flags, 0u);
  EXPECT_EQ(material.config.normal_texture.image, defaults.normal.image);
  EXPECT_EQ(material.config.normal_texture.sampler, defaults.normal.sampler->sampler_);
  EXPECT_EQ(material.config.occlusion_texture.sampler, defaults.occlusion.sampler->sampler_);
  EXPECT_EQ(prepare_output_, "creating material default_material, mat_id 0\n");
}

TEST_F(MaterialSystemTest, BufferHolds256DefaultRecords) {
  const auto& buffer = *repository_.material_buffers->constant_buffer;
  EXPECT_EQ(buffer.name, "Material Storage Buffer");
  EXPECT_EQ(buffer.buffer_template.size, 16384u);
  EXPECT_EQ(buffer.buffer_template.usage, static_cast<VkBufferUsageFlags>(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT));
  const std::vector<unsigned char> bytes = buffer_bytes();
  ASSERT_EQ(bytes.size(), 16384u);
  // Only record 0 has a material, yet all 256 must hold defaults, so that an unused index reads as
  // a default record.
  for (size_t i = 0; i < 256; ++i) ASSERT_TRUE(same_bytes(record(bytes, i), MaterialConstants{})) << i;
  EXPECT_EQ(record(bytes, 0).albedo_tex, kNoTexture);
  EXPECT_EQ(record(bytes, 255).emissive_strength, 1.0f);
}

TEST_F(MaterialSystemTest, DefaultImagesReadBackAfterAFlush) {
  // The images' pixels are queued, not uploaded, until the flush; reading back before it would
  // miss them.
  allocator_->task_queue().flush();
  EXPECT_EQ(testing::read_back_image(gpu_, *allocator_, *repository_.default_material.error_checkerboard_image),
            foundation::error_checkerboard_pixels());
  // One texel per 1 by 1 default, in repository order. The normal's 128, 128, 255 maps by 2 * v /
  // 255 - 1 to about (0.004, 0.004, 1), a surface facing straight out.
  const std::array<std::array<unsigned char, 4>, 5> texels = {{{255, 255, 255, 255},
                                                               {0, 255, 0, 255},
                                                               {128, 128, 255, 255},
                                                               {0, 0, 0, 255},
                                                               {255, 255, 255, 255}}};
  for (size_t i = 0; i < texels.size(); ++i) {
    const auto bytes = testing::read_back_image(gpu_, *allocator_, *repository_.textures[i]);
    EXPECT_EQ(bytes, std::vector<unsigned char>(texels[i].begin(), texels[i].end())) << i;
  }
}

TEST_F(MaterialSystemTest, DirtyPassWaitsOncePerUpdateWithDirtyMaterials) {
  WaitCounter counter;
  const foundation::UserInput input{};
  MaterialConstants red;
  red.albedo_factor[0] = 1.0f;
  red.albedo_factor[1] = 0.0f;
  // No flag is set here: the material is still dirty from preparing, so this edit goes out with
  // the first update.
  repository_.materials[0].config.constants = red;

  materials_.update(0.0f, input, 1.0f);
  EXPECT_EQ(wait_count, 1);
  EXPECT_FALSE(repository_.materials[0].is_dirty);
  EXPECT_TRUE(same_bytes(record(buffer_bytes(), 0), red));

  materials_.update(0.0f, input, 1.0f);
  EXPECT_EQ(wait_count, 1);  // nothing dirty, no wait

  // Two materials, one edited twice in a frame: one wait, each written once.
  repository_.materials.push_back(repository_.materials[0]);
  repository_.materials.push_back(repository_.materials[0]);
  // The copies were taken after the first update cleared the flag, so they start clean and must be
  // marked by hand. Material 0 stays clean.
  repository_.materials[1].is_dirty = true;
  repository_.materials[2].config.constants.metallic = 0.25f;
  repository_.materials[2].is_dirty = true;
  repository_.materials[2].config.constants.metallic = 0.5f;
  repository_.materials[2].is_dirty = true;
  materials_.update(0.0f, input, 1.0f);
  EXPECT_EQ(wait_count, 2);
  const auto bytes = buffer_bytes();
  EXPECT_TRUE(same_bytes(record(bytes, 1), red));
  EXPECT_EQ(record(bytes, 2).metallic, 0.5f);
  // Index 3 has no material, so the pass must leave its default record alone.
  EXPECT_TRUE(same_bytes(record(bytes, 3), MaterialConstants{}));
}

// A texture index is 5 * material + slot, with slots albedo 0, metallic-roughness 1, normal 2,
// emissive 3 and occlusion 4. Material 3 thus gets 15 for albedo and 17 for normal. A slot left at
// kNoTexture is not placed.
TEST_F(MaterialSystemTest, WriteMaterialPlacesTexturesAtFiveTimesTheIndexPlusTheSlot) {
  foundation::MaterialConfig config;
  config.constants.albedo_tex = 0;
  config.constants.normal_tex = 0;
  config.constants.flags = 0b10;  // a flag without a texture keeps the index at 65535
  // Rewrites the config's indices in place as well as the buffer, so the host copy can be compared
  // with the record afterwards.
  materials_.write_material(config, 3);
  EXPECT_EQ(config.constants.albedo_tex, 15);
  EXPECT_EQ(config.constants.metal_rough_tex, kNoTexture);
  EXPECT_EQ(config.constants.normal_tex, 17);
  EXPECT_EQ(config.constants.emissive_tex, kNoTexture);
  EXPECT_EQ(config.constants.occlusion_tex, kNoTexture);
  const auto bytes = buffer_bytes();
  EXPECT_TRUE(same_bytes(record(bytes, 3), config.constants));
  // Reads byte 192 without record(), fixing albedo_tex as the 16-bit field at offset 0 of a
  // 64-byte record.
  uint16_t at_192 = 0;
  std::memcpy(&at_192, bytes.data() + 192, sizeof(at_192));
  EXPECT_EQ(at_192, 15);

  foundation::MaterialConfig last;
  last.constants.albedo_tex = last.constants.metal_rough_tex = last.constants.normal_tex = 0;
  last.constants.emissive_tex = last.constants.occlusion_tex = 0;
  materials_.write_material(last, 255);
  // The last material takes 255 * 5 = 1275 to 1279, well below kNoTexture at 65535, so no placed
  // index can be mistaken for a missing texture.
  EXPECT_EQ(last.constants.albedo_tex, 1275);
  EXPECT_EQ(last.constants.occlusion_tex, 1279);
  EXPECT_EQ(record(buffer_bytes(), 255).occlusion_tex, 1279);

  try {
    // The first index out of range: its record would start at 256 * 64 = 16384, the buffer's end.
    materials_.write_material(last, 256);
    FAIL() << "index 256 was written";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Material ID exceeds maximum materials");
  }
}

TEST_F(MaterialSystemTest, CleanupClearsTheMaterialsAndReleasesTheBuffer) {
  materials_.cleanup();
  EXPECT_TRUE(repository_.materials.empty());
  // The holders outlive cleanup: material_buffers and the sampler object remain, with the buffer
  // released and the sampler handle reset to null.
  EXPECT_FALSE(repository_.material_buffers->constant_buffer);
  EXPECT_EQ(repository_.default_material.albedo.sampler->sampler_, VK_NULL_HANDLE);
  materials_.cleanup();  // the scene manager's shutdown may follow a test's own cleanup
}

}  // namespace
}  // namespace velmora
