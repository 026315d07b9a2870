// The material step of the glTF import.
#include <fmt/core.h>

#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

#include "application/import/asset_loader.hpp"
#include "application/scene/material_system.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {

using foundation::ImageInstance;
using foundation::MaterialConfig;
using foundation::MaterialTexture;
using foundation::Repository;

namespace {

// A texture index of 0 marks a present texture until the material system writes
// the record and replaces it with the texture's place in "PBR Textures".
constexpr uint16_t present_texture = 0;

enum SlotFlag : uint32_t {
  albedo_flag = 1u << 0,
  metal_rough_flag = 1u << 1,
  normal_flag = 1u << 2,
  emissive_flag = 1u << 3,
  occlusion_flag = 1u << 4,
};

// Texture indices of the linear copies of images also read as colour, by glTF image.
using LinearCopies = std::unordered_map<size_t, size_t>;

// The scene-store texture a glTF texture reference names (for a read as values,
// the image's linear copy where it has one), or null when the reference, its
// texture's image or its sampler index is out of range or the texture has no
// image. A texture without a sampler is valid glTF.
std::shared_ptr<ImageInstance> resolve_texture(const tinygltf::Model& model, uint64_t texture_offset, int texture_index,
                                               const Repository& repository, const LinearCopies* linear_copies) {
  if (texture_index < 0 || static_cast<size_t>(texture_index) >= model.textures.size()) return nullptr;
  const tinygltf::Texture& texture = model.textures[static_cast<size_t>(texture_index)];
  if (texture.source < 0 || static_cast<size_t>(texture.source) >= model.images.size()) return nullptr;
  if (texture.sampler >= 0 && static_cast<size_t>(texture.sampler) >= model.samplers.size()) return nullptr;
  size_t slot = texture_offset + static_cast<size_t>(texture.source);
  if (linear_copies) {
    const auto copy = linear_copies->find(static_cast<size_t>(texture.source));
    if (copy != linear_copies->end()) slot = copy->second;
  }
  if (slot >= repository.textures.size()) return nullptr;
  return repository.textures[slot];
}

// Binds the slot to the referenced texture; false leaves the slot untouched.
// `linear_copies` is given for the slots that read values, not colour.
bool bind_texture(const tinygltf::Model& model, uint64_t texture_offset, int texture_index,
                  const Repository& repository, MaterialTexture& slot, uint16_t& index, uint32_t& flags, uint32_t flag,
                  const LinearCopies* linear_copies = nullptr) {
  if (texture_index < 0) return false;
  std::shared_ptr<ImageInstance> image =
      resolve_texture(model, texture_offset, texture_index, repository, linear_copies);
  if (!image) return false;
  slot.image = std::move(image);
  index = present_texture;
  flags |= flag;
  return true;
}

float factor(const std::vector<double>& values, int at, float fallback) {
  return static_cast<size_t>(at) < values.size() ? static_cast<float>(values[static_cast<size_t>(at)]) : fallback;
}

std::optional<float> emissive_strength(const tinygltf::Material& material) {
  const auto extension = material.extensions.find("KHR_materials_emissive_strength");
  if (extension == material.extensions.end() || !extension->second.IsObject()) return std::nullopt;
  const tinygltf::Value& strength = extension->second.Get("emissiveStrength");
  if (!strength.IsNumber()) return std::nullopt;
  return static_cast<float>(strength.GetNumberAsDouble());
}

}  // namespace

bool AssetLoader::materials_fit(const Repository& repository, std::size_t file_material_count,
                                const std::filesystem::path& path) {
  const std::size_t total = repository.materials.size() + file_material_count;
  if (total <= MaterialSystem::max_materials) return true;
  fmt::print("Cannot import {}: the scene would hold {} materials, the material buffer holds {}\n", path.string(),
             total, MaterialSystem::max_materials);
  return false;
}

void AssetLoader::import_material(const GltfAsset& asset, std::uint64_t texture_offset,
                                  const tinygltf::Material& material) {
  const tinygltf::Model& model = asset.model;
  const Repository& repository = *repository_;
  MaterialConfig config = default_material_config(repository.default_material);
  auto& constants = config.constants;

  if (material.alphaMode == "BLEND") {
    config.transparent = true;
  } else if (material.alphaMode == "MASK") {
    constants.alpha_cutoff = static_cast<float>(material.alphaCutoff);
  }

  // glTF multiplies each texture by its factor, so the factors are kept beside the textures.
  const auto& pbr = material.pbrMetallicRoughness;
  bind_texture(model, texture_offset, pbr.baseColorTexture.index, repository, config.albedo_texture,
               constants.albedo_tex, constants.flags, albedo_flag);
  for (int c = 0; c < 4; ++c) constants.albedo_factor[c] = factor(pbr.baseColorFactor, c, 1.0f);
  bind_texture(model, texture_offset, pbr.metallicRoughnessTexture.index, repository, config.metal_rough_texture,
               constants.metal_rough_tex, constants.flags, metal_rough_flag, &linear_copies_);
  constants.roughness = static_cast<float>(pbr.roughnessFactor);
  constants.metallic = static_cast<float>(pbr.metallicFactor);
  bind_texture(model, texture_offset, material.normalTexture.index, repository, config.normal_texture,
               constants.normal_tex, constants.flags, normal_flag, &linear_copies_);
  import_emissive(asset, texture_offset, material, config);
  if (bind_texture(model, texture_offset, material.occlusionTexture.index, repository, config.occlusion_texture,
                   constants.occlusion_tex, constants.flags, occlusion_flag, &linear_copies_)) {
    constants.occlusion_strength = static_cast<float>(material.occlusionTexture.strength);
  }
  create_material(config, material.name);
}

void AssetLoader::import_emissive(const GltfAsset& asset, std::uint64_t texture_offset,
                                  const tinygltf::Material& material, MaterialConfig& config) {
  auto& constants = config.constants;
  bind_texture(asset.model, texture_offset, material.emissiveTexture.index, *repository_, config.emissive_texture,
               constants.emissive_tex, constants.flags, emissive_flag);
  const float r = factor(material.emissiveFactor, 0, 0.0f);
  const float g = factor(material.emissiveFactor, 1, 0.0f);
  const float b = factor(material.emissiveFactor, 2, 0.0f);
  if (std::sqrt(r * r + g * g + b * b) == 0.0f) return;
  constants.emissive_factor[0] = r;
  constants.emissive_factor[1] = g;
  constants.emissive_factor[2] = b;
  constants.emissive_strength = emissive_strength(material).value_or(1.0f);
}

std::size_t AssetLoader::create_material(const MaterialConfig& config, std::string name) {
  const std::size_t index = repository_->materials.size();
  fmt::print("creating material {}, mat_id {}\n", name, index);
  if (name.empty()) name = fmt::format("material_{}", index);
  repository_->materials.push_back(foundation::Material{std::move(name), config, /*is_dirty=*/true});
  return index;
}

}  // namespace velmora::application
