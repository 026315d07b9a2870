#pragma once

#include <volk.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora::foundation {

class ImageInstance;

// Texture index meaning "no texture" in MaterialConstants.
inline constexpr uint16_t kNoTexture = 65535;

// Number of images every material owns in the "PBR Textures" array: albedo,
// metallic-roughness, normal, emissive, occlusion, in that order. The image of
// slot k of material m is array element kTexturesPerMaterial * m + k.
inline constexpr uint32_t kTexturesPerMaterial = 5;

// The 64-byte GPU record of one material in the material storage buffer. The
// defaults are glTF's default material (white, metallic 1, roughness 1, no
// emission, opaque): material 0, which primitives without a material use, and
// every material before the import sets what its file gives.
struct alignas(64) MaterialConstants {
  uint16_t albedo_tex = kNoTexture;
  uint16_t metal_rough_tex = kNoTexture;
  uint16_t normal_tex = kNoTexture;
  uint16_t emissive_tex = kNoTexture;
  uint16_t occlusion_tex = kNoTexture;
  uint16_t padding = 0;
  uint32_t flags = 0;  // bit k: the texture of slot k is in use
  float albedo_factor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float roughness = 1.0f;
  float metallic = 1.0f;
  float occlusion_strength = 1.0f;
  float alpha_cutoff = 0.0f;
  float emissive_factor[3] = {0.0f, 0.0f, 0.0f};
  float emissive_strength = 1.0f;
};
static_assert(sizeof(MaterialConstants) == 64);
static_assert(offsetof(MaterialConstants, albedo_tex) == 0);
static_assert(offsetof(MaterialConstants, metal_rough_tex) == 2);
static_assert(offsetof(MaterialConstants, normal_tex) == 4);
static_assert(offsetof(MaterialConstants, emissive_tex) == 6);
static_assert(offsetof(MaterialConstants, occlusion_tex) == 8);
static_assert(offsetof(MaterialConstants, flags) == 12);
static_assert(offsetof(MaterialConstants, albedo_factor) == 16);
static_assert(offsetof(MaterialConstants, roughness) == 32);
static_assert(offsetof(MaterialConstants, metallic) == 36);
static_assert(offsetof(MaterialConstants, occlusion_strength) == 40);
static_assert(offsetof(MaterialConstants, alpha_cutoff) == 44);
static_assert(offsetof(MaterialConstants, emissive_factor) == 48);
static_assert(offsetof(MaterialConstants, emissive_strength) == 60);

// One texture slot of a material; the sampler is not owned.
struct MaterialTexture {
  std::shared_ptr<ImageInstance> image;
  VkSampler sampler = VK_NULL_HANDLE;
};

struct alignas(64) MaterialConfig {
  bool double_sided = false;
  bool transparent = false;
  MaterialConstants constants;
  MaterialTexture albedo_texture;
  MaterialTexture metal_rough_texture;
  MaterialTexture normal_texture;
  MaterialTexture emissive_texture;
  MaterialTexture occlusion_texture;
};

// An element of the scene store's material list.
struct alignas(64) Material {
  std::string name;
  MaterialConfig config;
  bool is_dirty = false;  // the record must be written to the GPU
};

}  // namespace velmora::foundation
