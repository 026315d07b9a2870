/*
 * Imports hand-built and parsed glTF materials into a scene repository and checks the resulting
 * configuration, without a graphics device. The fixture first fills the repository with fake
 * default images, fake sampler handles and the default material, then hands the repository to the
 * loader. A test registers its images, remembers the texture offset that registration gives, and
 * passes it on, because the importer finds a material's image at that offset plus the glTF image
 * index. Results are read back from the repository's material list, where index 0 is the default
 * material and imported ones follow in file order.
 */
#include "application/import/asset_loader.hpp"

#include "application/scene/material_system.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <vector>

#include "application/gltf/gltf_reader.hpp"
#include "foundation/repository.hpp"
#include "support/image_files.hpp"

namespace velmora::application {
namespace {

using foundation::ImageInstance;
using foundation::MaterialConfig;
using foundation::kNoTexture;

// Each call allocates a new instance, so two images with the same name are still different objects
// and comparing them tells which one a slot got.
std::shared_ptr<ImageInstance> fake_image(const std::string& name) {
  return std::make_shared<ImageInstance>(foundation::ImageTemplate(name), foundation::AllocatedImage{},
                                         VkExtent3D{1, 1, 1});
}

// A scene store with fake default images and samplers (no device needed) and
// the default material, as the material system leaves it.
class GltfMaterialImport : public ::testing::Test {
 protected:
  // The order matters: the default slots must be filled before default_material_config reads them,
  // and the default material must be pushed before an import so that imported materials start at
  // index 1.
  void SetUp() override {
    auto& defaults = repository_.default_material;
    // The five slots get the handles 0x100 to 0x104. They differ from each other and from null, so
    // a check can tell whose sampler was taken; they name no real Vulkan object and may only be
    // compared.
    uint64_t handle = 0x100;
    for (auto* slot :
         {&defaults.albedo, &defaults.metal_rough, &defaults.normal, &defaults.emissive, &defaults.occlusion}) {
      slot->image = fake_image("default");
      slot->sampler = std::make_unique<foundation::SamplerInstance>(
          foundation::SamplerTemplate("sampler", VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR,
                                      VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                      VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_FALSE, 0.0f, 0.0f, 1000.0f, 1.0f),
          VK_NULL_HANDLE);
      slot->sampler->sampler_ = reinterpret_cast<VkSampler>(handle++);
      repository_.add_texture(slot->image);
    }
    // With this one, six images are registered before a model's own. An import that ignored the
    // texture offset would therefore pick a default image and fail the image checks.
    defaults.error_checkerboard_image = fake_image("checkerboard");
    repository_.add_texture(defaults.error_checkerboard_image);
    repository_.materials.push_back({"default_material", default_material_config(repository_.default_material), true});
    loader_.init(nullptr, &repository_, nullptr);
  }

  // Appends `count` textures as a texture import would and returns their offset.
  size_t import_images(tinygltf::Model& model, size_t count) {
    // The offset is read before anything is added, so the model's image i ends up at offset + i.
    const size_t offset = repository_.textures.size();
    for (size_t i = 0; i < count; ++i) {
      model.images.emplace_back();
      repository_.add_texture(fake_image("image"));
    }
    return offset;
  }

  // The arguments are stored unchecked: -1 means the texture names no source or sampler, and a
  // number past the end makes a broken reference on purpose.
  static int add_texture(tinygltf::Model& model, int source, int sampler) {
    tinygltf::Texture texture;
    texture.source = source;
    texture.sampler = sampler;
    model.textures.push_back(texture);
    return static_cast<int>(model.textures.size()) - 1;
  }

  // Imports every material of the model and returns what was printed.
  std::string import_all(const GltfAsset& asset, size_t texture_offset) {
    ::testing::internal::CaptureStdout();
    // Materials go in one at a time and in file order, which fixes their indices: the model's
    // material 0 lands right after what the repository already holds.
    for (const tinygltf::Material& material : asset.model.materials) {
      loader_.import_material(asset, texture_offset, material);
    }
    return ::testing::internal::GetCapturedStdout();
  }

  // The loader is given a pointer to the repository, so the repository is declared first and is
  // destroyed after the loader.
  foundation::Repository repository_;
  AssetLoader loader_;
};

TEST_F(GltfMaterialImport, MaterialTable) {
  GltfAsset asset;
  tinygltf::Model& model = asset.model;
  model.samplers.emplace_back();
  const size_t offset = import_images(model, 3);
  // Texture 0 points at image 1, so an importer that confused the texture index with the image
  // index would pick the wrong image.
  const int tex_image1 = add_texture(model, 1, 0);
  const int tex_image2_no_sampler = add_texture(model, 2, -1);
  // The model has three images and one sampler, so source 7 here and sampler 4 below are out of
  // range, while source -1 means no image at all.
  const int tex_bad_source = add_texture(model, 7, 0);
  const int tex_no_source = add_texture(model, -1, 0);
  const int tex_bad_sampler = add_texture(model, 0, 4);

  // The returned reference points into the vector and may dangle after the next call, which can
  // reallocate it. Finish setting up one material before adding another.
  auto add = [&](const std::string& name) -> tinygltf::Material& {
    model.materials.emplace_back();
    model.materials.back().name = name;
    model.materials.back().emissiveFactor = {0.0, 0.0, 0.0};
    return model.materials.back();
  };
  add("base_texture").pbrMetallicRoughness.baseColorTexture.index = tex_image1;
  model.materials.back().pbrMetallicRoughness.baseColorFactor = {1.0, 0.0, 0.0, 1.0};
  add("factors").pbrMetallicRoughness.metallicFactor = 0.2;
  model.materials.back().pbrMetallicRoughness.roughnessFactor = 0.7;
  model.materials.back().pbrMetallicRoughness.baseColorFactor = {0.5, 0.25, 0.125, 0.75};
  add("mask").alphaMode = "MASK";
  model.materials.back().alphaCutoff = 0.3;
  add("blend").alphaMode = "BLEND";
  add("emissive").emissiveFactor = {1.0, 0.5, 0.0};
  tinygltf::Value::Object strength{{"emissiveStrength", tinygltf::Value(4.0)}};
  model.materials.back().extensions["KHR_materials_emissive_strength"] = tinygltf::Value(strength);
  add("emissive_texture").emissiveFactor = {1.0, 0.5, 0.0};
  model.materials.back().extensions["KHR_materials_emissive_strength"] = tinygltf::Value(strength);
  model.materials.back().emissiveTexture.index = tex_image2_no_sampler;
  // The empty name exercises the generated one. This is the seventh material added, so it becomes
  // index 7 and is expected to be called material_7.
  add("").doubleSided = true;
  auto& textured = add("mr_normal_occlusion");
  textured.pbrMetallicRoughness.metallicRoughnessTexture.index = tex_image2_no_sampler;
  textured.normalTexture.index = tex_image1;
  textured.normalTexture.scale = 0.5;
  textured.occlusionTexture.index = tex_image1;
  textured.occlusionTexture.strength = 0.3;
  auto& broken = add("broken_references");
  broken.pbrMetallicRoughness.baseColorTexture.index = tex_bad_source;
  broken.pbrMetallicRoughness.metallicRoughnessTexture.index = tex_no_source;
  broken.normalTexture.index = tex_bad_sampler;
  // Index 99 lies past the end of the five textures, and -5 below is negative without being the
  // usual -1 for an absent texture. Both must be treated as no texture.
  broken.emissiveTexture.index = 99;
  broken.occlusionTexture.index = -5;

  const std::string output = import_all(asset, offset);
  ASSERT_EQ(repository_.materials.size(), 10u);
  const auto& m = repository_.materials;
  const auto& defaults = repository_.default_material;
  // Starts at 1 to skip the default material. Material 7 set doubleSided in the model, and its
  // config is still expected to hold false.
  for (size_t i = 1; i < m.size(); ++i) {
    EXPECT_TRUE(m[i].is_dirty) << i;
    EXPECT_FALSE(m[i].config.double_sided) << i;
  }

  // Base colour texture: flag, index 0 until written; glTF multiplies it by the factor, which is kept.
  const MaterialConfig& base = m[1].config;
  // Each texture slot has its own flag bit: base colour 0, metallic-roughness 1, normal 2,
  // emissive 3, occlusion 4.
  EXPECT_EQ(base.constants.flags, 1u);
  EXPECT_EQ(base.constants.albedo_tex, 0);
  EXPECT_EQ(base.albedo_texture.image, repository_.textures[offset + 1]);
  // The glTF texture names sampler 0 of the model, yet the slot is expected to carry the default
  // albedo sampler's handle.
  EXPECT_EQ(base.albedo_texture.sampler, defaults.albedo.sampler->sampler_);
  EXPECT_EQ(base.constants.albedo_factor[0], 1.0f);
  EXPECT_EQ(base.constants.albedo_factor[1], 0.0f);
  // An unused slot holds kNoTexture rather than 0, since 0 is what a used slot holds at this
  // stage.
  EXPECT_EQ(base.constants.metal_rough_tex, kNoTexture);
  EXPECT_EQ(base.constants.roughness, 1.0f);  // the glTF default factors
  EXPECT_EQ(base.constants.metallic, 1.0f);

  const auto& factors = m[2].config.constants;
  EXPECT_EQ(factors.flags, 0u);
  // Values such as 0.2 have no exact binary form, so they are compared with a tolerance; 0.5 and
  // 0.75 are exact and are compared directly.
  EXPECT_FLOAT_EQ(factors.metallic, 0.2f);
  EXPECT_FLOAT_EQ(factors.roughness, 0.7f);
  EXPECT_EQ(factors.albedo_factor[0], 0.5f);
  EXPECT_EQ(factors.albedo_factor[3], 0.75f);
  EXPECT_EQ(factors.albedo_tex, kNoTexture);

  EXPECT_FLOAT_EQ(m[3].config.constants.alpha_cutoff, 0.3f);
  // MASK only sets the cut-off and stays opaque to the renderer's flag; BLEND sets transparent and
  // leaves the cut-off at 0.
  EXPECT_FALSE(m[3].config.transparent);
  EXPECT_TRUE(m[4].config.transparent);
  EXPECT_EQ(m[4].config.constants.alpha_cutoff, 0.0f);

  const auto& emissive = m[5].config.constants;
  EXPECT_EQ(emissive.emissive_factor[0], 1.0f);
  EXPECT_EQ(emissive.emissive_factor[1], 0.5f);
  EXPECT_EQ(emissive.emissive_factor[2], 0.0f);
  EXPECT_EQ(emissive.emissive_strength, 4.0f);
  // An emissive factor alone sets no flag, because the bits record textures, not factors.
  EXPECT_EQ(emissive.flags, 0u);

  // A texture without a sampler is valid; the factor and strength scale it.
  const MaterialConfig& emissive_texture = m[6].config;
  EXPECT_EQ(emissive_texture.constants.flags, 1u << 3);
  EXPECT_EQ(emissive_texture.constants.emissive_tex, 0);
  EXPECT_EQ(emissive_texture.constants.emissive_factor[0], 1.0f);
  EXPECT_EQ(emissive_texture.constants.emissive_factor[1], 0.5f);
  EXPECT_EQ(emissive_texture.constants.emissive_strength, 4.0f);
  EXPECT_EQ(emissive_texture.emissive_texture.image, repository_.textures[offset + 2]);

  EXPECT_EQ(m[7].name, "material_7");
  EXPECT_EQ(m[8].name, "mr_normal_occlusion");

  const MaterialConfig& textured_config = m[8].config;
  // Metallic-roughness, normal and occlusion give 2 + 4 + 16 = 22. The base colour and emissive
  // bits stay clear because this material has no such textures.
  EXPECT_EQ(textured_config.constants.flags, (1u << 1) | (1u << 2) | (1u << 4));
  EXPECT_EQ(textured_config.constants.roughness, 1.0f);  // the glTF default factors, beside the texture
  EXPECT_EQ(textured_config.constants.metallic, 1.0f);
  EXPECT_FLOAT_EQ(textured_config.constants.occlusion_strength, 0.3f);
  EXPECT_EQ(textured_config.metal_rough_texture.image, repository_.textures[offset + 2]);
  EXPECT_EQ(textured_config.normal_texture.image, repository_.textures[offset + 1]);
  EXPECT_EQ(textured_config.occlusion_texture.image, repository_.textures[offset + 1]);
  EXPECT_EQ(textured_config.albedo_texture.image, defaults.albedo.image);

  // References that resolve to nothing keep the slot's default image, flag and index.
  const MaterialConfig& broken_config = m[9].config;
  EXPECT_EQ(broken_config.constants.flags, 0u);
  EXPECT_EQ(broken_config.constants.albedo_tex, kNoTexture);
  EXPECT_EQ(broken_config.constants.normal_tex, kNoTexture);
  EXPECT_EQ(broken_config.constants.emissive_tex, kNoTexture);
  EXPECT_EQ(broken_config.albedo_texture.image, defaults.albedo.image);
  EXPECT_EQ(broken_config.normal_texture.image, defaults.normal.image);
  EXPECT_EQ(broken_config.occlusion_texture.image, defaults.occlusion.image);

  EXPECT_NE(output.find("creating material base_texture, mat_id 1\n"), std::string::npos) << output;
  // The log prints the name as the file has it, here empty, although the stored material gets the
  // generated name.
  EXPECT_NE(output.find("creating material , mat_id 7\n"), std::string::npos) << output;

  // A second import: its textures follow the first import's, its materials too.
  GltfAsset second_asset;
  tinygltf::Model& second = second_asset.model;
  const size_t second_offset = import_images(second, 2);
  // The first import added three images, so the second one's start three later. Its texture 0 uses
  // image 1, which is therefore at offset + 4.
  EXPECT_EQ(second_offset, offset + 3);
  add_texture(second, 1, -1);
  second.materials.emplace_back();
  second.materials.back().pbrMetallicRoughness.baseColorTexture.index = 0;
  const std::string second_output = import_all(second_asset, second_offset);
  ASSERT_EQ(repository_.materials.size(), 11u);
  // The generated name uses the index in the scene, not in the file: this is material 0 of its own
  // model but the eleventh in the repository.
  EXPECT_EQ(repository_.materials[10].name, "material_10");
  EXPECT_EQ(repository_.materials[10].config.albedo_texture.image, repository_.textures[second_offset + 1]);
  EXPECT_EQ(second_output, "creating material , mat_id 10\n");
}

// What a file leaves out takes glTF's defaults: base colour (1, 1, 1, 1),
// metallic and roughness 1, no emission, an emissive strength and an occlusion
// strength of 1, opaque (a mask's cut-off 0.5). No factor is left at 0 where
// the default is 1, whichever part of the material is missing.
TEST_F(GltfMaterialImport, FactorsAFileLeavesOutTakeGltfsDefaults) {
  testing::TempFolder folder;
  std::ofstream(folder / "defaults.gltf") << R"({"asset": {"version": "2.0"},
    "images": [{"uri": "missing.png"}], "textures": [{"source": 0}],
    "materials": [{}, {"pbrMetallicRoughness": {}}, {"alphaMode": "MASK"}, {"occlusionTexture": {"index": 0}},
                  {"emissiveFactor": [1, 0.5, 0], "extensions": {"KHR_materials_emissive_strength": {}}},
                  {"pbrMetallicRoughness": {"metallicRoughnessTexture": {"index": 0}}}]})";
  const GltfReadResult read = GltfReader::read(folder / "defaults.gltf");
  ASSERT_TRUE(read.asset) << read.detail;
  // The file lists one image, so one fake is registered for it directly; import_images would also
  // append a second image to the parsed model.
  const size_t offset = repository_.textures.size();
  repository_.add_texture(fake_image("image"));
  import_all(*read.asset, offset);
  ASSERT_EQ(repository_.materials.size(), 7u);

  for (size_t i = 1; i < repository_.materials.size(); ++i) {
    const auto& c = repository_.materials[i].config.constants;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.albedo_factor[k], 1.0f) << "material " << i;
    EXPECT_EQ(c.metallic, 1.0f) << "material " << i;
    EXPECT_EQ(c.roughness, 1.0f) << "material " << i;
    EXPECT_EQ(c.occlusion_strength, 1.0f) << "material " << i;
    EXPECT_EQ(c.emissive_strength, 1.0f) << "material " << i;
    // Material i is entry i - 1 of the JSON array, so 3 is the MASK entry, the only one with a
    // cut-off, and 5 below is the only one with an emissive factor.
    EXPECT_EQ(c.alpha_cutoff, i == 3 ? 0.5f : 0.0f) << "material " << i;
    EXPECT_FALSE(repository_.materials[i].config.transparent) << "material " << i;
    const glm::vec3 emissive(c.emissive_factor[0], c.emissive_factor[1], c.emissive_factor[2]);
    EXPECT_EQ(emissive, i == 5 ? glm::vec3(1.0f, 0.5f, 0.0f) : glm::vec3(0.0f)) << "material " << i;
  }
  EXPECT_EQ(repository_.materials[4].config.constants.flags, 1u << 4);
  EXPECT_EQ(repository_.materials[6].config.constants.flags, 1u << 1);
}

// Only the count is checked and nothing is imported: 1 + 255 = 256 just fits, while 1 + 256 = 257
// is one too many and must print a message naming the file.
TEST_F(GltfMaterialImport, FilesWhoseMaterialsWouldOverflowTheBufferAreRefused) {
  // The scene holds the default material: 255 more fit, 256 do not.
  EXPECT_TRUE(AssetLoader::materials_fit(repository_, 255, "many.gltf"));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(AssetLoader::materials_fit(repository_, 256, "too_many.gltf"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Cannot import too_many.gltf: the scene would hold 257 materials, the material buffer holds 256\n");
}

}  // namespace
}  // namespace velmora::application
