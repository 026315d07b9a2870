// The material buffer, default textures and dirty materials.
#include "application/scene/material_system.hpp"

#include <fmt/core.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/error_checkerboard.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/repository.hpp"
#include "foundation/sampler_instance.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/resource_allocator.hpp"

namespace velmora::application {

using foundation::BufferTemplate;
using foundation::ImageInstance;
using foundation::ImageTemplate;
using foundation::MaterialConfig;
using foundation::MaterialConstants;
using foundation::SamplerTemplate;
using foundation::vk_check;

namespace {

// The stride of the material array: it sizes the buffer and places each record, so record 3 starts
// at byte 3 * record_size.
constexpr VkDeviceSize record_size = sizeof(MaterialConstants);
// Text handed to vk_check together with the result of a mapping; as a string it runs nothing.
constexpr const char* map_expression =
    "vmaMapMemory(gpu_->getAllocator(), constant_buffer->get_allocation(), (void**)&uniformBufferPointer)";

// The pixels are tightly packed, four bytes each, so a 1 by 1 image takes 4 bytes. The template is
// given only a pointer and a size, and the vector has to stay alive until create_image returns,
// which a caller's temporary does.
std::shared_ptr<ImageInstance> create_rgba8_image(graphics::ResourceAllocator& allocator, std::string name,
                                                  VkFormat format, uint32_t width, uint32_t height,
                                                  const std::vector<unsigned char>& pixels) {
  ImageTemplate image(std::move(name));
  image.set_image_type(foundation::TextureType::Color, format, foundation::ImageType::Image2D);
  image.set_image_size(width, height, 0);
  image.set_initial_data(pixels.data(), pixels.size());
  return allocator.create_image(std::move(image));
}

// Without anisotropy the passed maximum is ignored and 1.0 is used. The max_lod of 1000 lies above
// the mip count of any image, so it cuts off no level.
std::unique_ptr<foundation::SamplerInstance> create_sampler(VkDevice device, std::string name, bool anisotropic,
                                                            float max_anisotropy) {
  return foundation::make_sampler_instance(
      SamplerTemplate(std::move(name), VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR,
                      VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT,
                      anisotropic ? VK_TRUE : VK_FALSE, /*mip_lod_bias=*/0.0f, /*min_lod=*/0.0f,
                      /*max_lod=*/1000.0f, anisotropic ? max_anisotropy : 1.0f),
      device);
}

}  // namespace

// The sampler goes into the configuration as a bare handle that keeps nothing alive, so the
// default samplers must outlast the materials built from them. A slot without a sampler gets
// VK_NULL_HANDLE. The defaults have to be filled before this is called.
MaterialConfig default_material_config(const foundation::DefaultMaterial& defaults) {
  const auto slot = [](const foundation::DefaultTextureSlot& slot_defaults) {
    return foundation::MaterialTexture{slot_defaults.image,
                                       slot_defaults.sampler ? slot_defaults.sampler->sampler_ : VK_NULL_HANDLE};
  };
  MaterialConfig config;
  config.albedo_texture = slot(defaults.albedo);
  config.metal_rough_texture = slot(defaults.metal_rough);
  config.normal_texture = slot(defaults.normal);
  config.emissive_texture = slot(defaults.emissive);
  config.occlusion_texture = slot(defaults.occlusion);
  return config;
}

void assign_texture_indices(MaterialConstants& constants, uint32_t id) {
  // The position in this array is the slot number, so reordering it changes the index each texture
  // gets.
  const std::array<uint16_t*, 5> indices = {&constants.albedo_tex, &constants.metal_rough_tex, &constants.normal_tex,
                                            &constants.emissive_tex, &constants.occlusion_tex};
  for (uint32_t slot = 0; slot < indices.size(); ++slot) {
    // The new index depends on id and slot alone, not on the old value, so a second call gives the
    // same result: normal, slot 2, at id 3 becomes 17. With ids up to 255 the highest index is 5 *
    // 255 + 4 = 1279, which fits 16 bits and cannot be mistaken for the absent marker.
    if (*indices[slot] != foundation::kNoTexture) *indices[slot] = static_cast<uint16_t>(5 * id + slot);
  }
}

// The buffer must exist before the default records are written into it. The default material is
// added dirty, so its own record replaces a default one at the first update.
void MaterialSystem::prepare() {
  repository_->material_buffers->constant_buffer = resource_allocator_->create_buffer(BufferTemplate(
      "Material Storage Buffer", record_size * max_materials, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
      foundation::MemoryUsage::Auto, foundation::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0));
  create_default_material();
  reset_material_constants();
}

// Fills the repository's defaults first and builds the material last, because the material copies
// the images and sampler handles as they are at that moment. The texture numbers hold only if the
// repository has no textures when this starts.
void MaterialSystem::create_default_material() {
  auto& defaults = repository_->default_material;

  // Default images, in slot order; the checkerboard follows as texture 5. The
  // colour slots' images are sRGB as the textures they stand in for are.
  struct DefaultImage {
    const char* name;
    VkFormat format;
    std::array<unsigned char, 4> texel;
    std::shared_ptr<ImageInstance>* slot;
  };
  // In glTF's channel layout the metallic-roughness texel means roughness 1 (green 255) and
  // metallic 0 (blue 0). The normal texel decodes to about (0.004, 0.004, 1), as 128 / 255 * 2 - 1
  // is just above zero.
  const std::array<DefaultImage, 5> images = {{
      {"Default Color Image", VK_FORMAT_R8G8B8A8_SRGB, {255, 255, 255, 255}, &defaults.albedo.image},
      {"Default Metallic Roughness Image", VK_FORMAT_R8G8B8A8_UNORM, {0, 255, 0, 255}, &defaults.metal_rough.image},
      // A flat tangent-space normal.
      {"Default Normal Image", VK_FORMAT_R8G8B8A8_UNORM, {128, 128, 255, 255}, &defaults.normal.image},
      {"Default Emissive Image", VK_FORMAT_R8G8B8A8_SRGB, {0, 0, 0, 255}, &defaults.emissive.image},
      {"Default Occlusion Image", VK_FORMAT_R8G8B8A8_UNORM, {255, 255, 255, 255}, &defaults.occlusion.image},
  }};
  for (const DefaultImage& image : images) {
    *image.slot = create_rgba8_image(*resource_allocator_, image.name, image.format, 1, 1,
                                     {image.texel.begin(), image.texel.end()});
    repository_->add_texture(*image.slot);
  }
  // It may stand in any slot: its bytes, 0 and 255, read the same in either encoding.
  defaults.error_checkerboard_image = create_rgba8_image(
      *resource_allocator_, "Error Checkerboard Image", VK_FORMAT_R8G8B8A8_UNORM, foundation::error_checkerboard_size,
      foundation::error_checkerboard_size, foundation::error_checkerboard_pixels());
  repository_->add_texture(defaults.error_checkerboard_image);

  // Vulkan allows an anisotropic sampler no more than this device limit, and only with the
  // samplerAnisotropy feature enabled.
  const float max_anisotropy = gpu_->getPhysicalDeviceProperties().limits.maxSamplerAnisotropy;
  const VkDevice device = gpu_->getDevice();
  defaults.albedo.sampler = create_sampler(device, "Albedo Sampler", true, max_anisotropy);
  defaults.metal_rough.sampler = create_sampler(device, "Metal Rough Sampler", true, max_anisotropy);
  defaults.normal.sampler = create_sampler(device, "NormalMapSampler", true, max_anisotropy);
  defaults.emissive.sampler = create_sampler(device, "EmissiveSampler", false, max_anisotropy);
  defaults.occlusion.sampler = create_sampler(device, "Ao Sampler", false, max_anisotropy);

  const size_t index = repository_->materials.size();
  fmt::print("creating material {}, mat_id {}\n", "default_material", index);
  repository_->materials.push_back(
      foundation::Material{"default_material", default_material_config(defaults), /*is_dirty=*/true});
}

// Overwrites the records of existing materials too. Their dirty flags are left alone, so a
// material that is not dirty keeps a default record on the GPU until it is marked again.
void MaterialSystem::reset_material_constants() {
  const std::vector<MaterialConstants> records(max_materials);
  const auto& constant_buffer = repository_->material_buffers->constant_buffer;
  void* uniformBufferPointer = nullptr;
  vk_check(gpu_->getAllocator()->map_memory(constant_buffer->get_allocation(), &uniformBufferPointer), map_expression);
  std::memcpy(uniformBufferPointer, records.data(), records.size() * record_size);
  gpu_->getAllocator()->unmap_memory(constant_buffer->get_allocation());
}

// The bound is tested first, so a rejected id changes neither the configuration nor the buffer.
// The wait for the device is in update, not here: a direct caller has to make sure that the GPU is
// not reading the record.
void MaterialSystem::write_material(MaterialConfig& config, uint32_t id) {
  if (id >= max_materials) throw std::runtime_error("Material ID exceeds maximum materials");
  // This has to come before the copy, or the buffer would get the old texture indices.
  assign_texture_indices(config.constants, id);
  const auto& constant_buffer = repository_->material_buffers->constant_buffer;
  char* uniformBufferPointer = nullptr;
  vk_check(gpu_->getAllocator()->map_memory(constant_buffer->get_allocation(),
                                            reinterpret_cast<void**>(&uniformBufferPointer)),
           map_expression);
  // The pointer is a char pointer, so the offset counts bytes; exactly one record is replaced and
  // its neighbours stay as they are.
  std::memcpy(uniformBufferPointer + id * record_size, &config.constants, record_size);
  gpu_->getAllocator()->unmap_memory(constant_buffer->get_allocation());
}

void MaterialSystem::update(float /*delta_time*/, const foundation::UserInput& /*input*/, float /*aspect_ratio*/) {
  // Three dirty materials cost one wait, and an update without dirty materials costs none.
  bool waited = false;
  auto& materials = repository_->materials;
  for (size_t i = 0; i < materials.size(); ++i) {
    if (!materials[i].is_dirty) continue;
    // The previous frame may still read the buffer.
    if (!waited) {
      vkDeviceWaitIdle(gpu_->getDevice());
      waited = true;
    }
    write_material(materials[i].config, static_cast<uint32_t>(i));
    // The flag is cleared only after the write has returned, so a material whose write throws
    // stays dirty.
    materials[i].is_dirty = false;
  }
}

// The materials go first because their configurations hold handles of the samplers destroyed
// below.
void MaterialSystem::cleanup() {
  repository_->materials.clear();
  auto& constant_buffer = repository_->material_buffers->constant_buffer;
  // The test and the reset let the buffer part run before any buffer was made, or twice, without
  // destroying anything a second time.
  if (constant_buffer) {
    resource_allocator_->destroy_buffer(constant_buffer);
    constant_buffer.reset();
  }
  // The samplers would otherwise outlive the device.
  auto& defaults = repository_->default_material;
  for (auto* slot : {&defaults.albedo, &defaults.metal_rough, &defaults.normal, &defaults.emissive,
                     &defaults.occlusion}) {
    if (slot->sampler) slot->sampler->destroy();
  }
}

}  // namespace velmora::application
