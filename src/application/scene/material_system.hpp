// MaterialSystem: the scene's materials on the GPU.
#pragma once

#include <cstdint>

#include "application/scene/base_system.hpp"
#include "foundation/default_material.hpp"
#include "foundation/material.hpp"
#include "foundation/non_copyable.hpp"

namespace velmora::application {

// Owns the scene's materials on the GPU side: the material storage buffer of
// 256 records, the default material with its textures and samplers, and the
// error checkerboard that stands in for textures that fail to load. Dirty
// materials are written at the start of every scene update.
class MaterialSystem : public BaseSystem, public foundation::NonCopyable<MaterialSystem> {
 public:
  // Records the buffer holds; material indices run from 0 to max_materials - 1.
  static constexpr uint32_t max_materials = 256;

  ~MaterialSystem() override = default;

  // Writes every material marked dirty, once, after one wait for the device;
  // the arguments are not read.
  void update(float delta_time, const foundation::UserInput& input, float aspect_ratio) override;
  // Clears the materials and destroys the buffer and the default samplers.
  void cleanup() override;

  // The default images (textures 0 to 5), the samplers and material 0.
  void create_default_material();
  // Fills the whole buffer with default records.
  void reset_material_constants();
  // Writes one record at the material's index. Present texture indices become
  // 5 * id + slot, in the configuration itself. Throws for id >= max_materials.
  void write_material(foundation::MaterialConfig& config, uint32_t id);

 protected:
  // The buffer, the default material, the default records.
  void prepare() override;
};

// The configuration every material starts from: the default record, one-sided,
// opaque, and in each slot the default image and the VkSampler of its default sampler.
foundation::MaterialConfig default_material_config(const foundation::DefaultMaterial& defaults);

// The texture indices a record takes at material index `id`: each present
// index (not 65535) becomes 5 * id + slot, slot 0 to 4 in the order albedo,
// metallic-roughness, normal, emissive, occlusion. The flag bits play no part.
void assign_texture_indices(foundation::MaterialConstants& constants, uint32_t id);

}  // namespace velmora::application
