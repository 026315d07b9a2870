#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "application/import/asset_loader.hpp"
#include "application/gltf/gltf_reader.hpp"
#include "application/scene/material_system.hpp"
#include "foundation/repository.hpp"
#include "support/image_decode_counter.hpp"
#include "support/recording_resource_allocator.hpp"

namespace velmora::application {
namespace {

namespace fs = std::filesystem;

const fs::path models = fs::path(VELMORA_SHARED_DIR) / "gltf" / "models";
const fs::path invalid = fs::path(VELMORA_SHARED_DIR) / "gltf" / "invalid" / "base";

// Textures and materials of real files, imported into a store that already
// holds the six default textures and the default material.
class GltfTextureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& defaults = repository_.default_material;
    for (auto* slot :
         {&defaults.albedo, &defaults.metal_rough, &defaults.normal, &defaults.emissive, &defaults.occlusion}) {
      slot->image = make_image("default");
      repository_.add_texture(slot->image);
    }
    defaults.error_checkerboard_image = make_image("Error Checkerboard Image");
    repository_.add_texture(defaults.error_checkerboard_image);
    repository_.materials.push_back({"default_material", default_material_config(repository_.default_material), true});
    loader_.init(&allocator_, &repository_, nullptr);
  }

  static std::shared_ptr<foundation::ImageInstance> make_image(const std::string& name) {
    return std::make_shared<foundation::ImageInstance>(foundation::ImageTemplate(name), foundation::AllocatedImage{},
                                                       VkExtent3D{1, 1, 1});
  }

  // Reads the file and imports its textures and materials; false when the
  // reader refuses the file.
  bool import(const fs::path& path) {
    GltfReadResult result = GltfReader::read(path);
    if (!result.asset) return false;
    asset_ = std::move(*result.asset);
    texture_offset_ = repository_.textures.size();
    material_offset_ = repository_.materials.size();
    ::testing::internal::CaptureStdout();
    loader_.import_textures(asset_);
    for (const tinygltf::Material& material : asset_.model.materials) {
      loader_.import_material(asset_, texture_offset_, material);
    }
    output_ = ::testing::internal::GetCapturedStdout();
    return true;
  }

  size_t checkerboards() const {
    size_t count = 0;
    for (size_t j = texture_offset_; j < repository_.textures.size(); ++j) {
      count += repository_.textures[j] == repository_.default_material.error_checkerboard_image ? 1 : 0;
    }
    return count;
  }

  testing::RecordingResourceAllocator allocator_;
  foundation::Repository repository_;
  AssetLoader loader_;
  GltfAsset asset_;
  size_t texture_offset_ = 0;
  size_t material_offset_ = 0;
  std::string output_;
};

TEST_F(GltfTextureFiles, TexturedModelsImportWithEveryTextureDecoded) {
  const std::vector<fs::path> files = {
      models / "BoxTextured/glTF/BoxTextured.gltf",
      models / "BoxTextured/glTF-Embedded/BoxTextured.gltf",
      models / "BoxTextured/glTF-Binary/BoxTextured.glb",
      models / "Duck/glTF/Duck.gltf",
      models / "Duck/glTF-Binary/Duck.glb",
      models / "Avocado/glTF/Avocado.gltf",
      models / "NormalTangentTest/glTF/NormalTangentTest.gltf",
      models / "NormalTangentTest/glTF-Binary/NormalTangentTest.glb",
      models / "TextureCoordinateTest/glTF/TextureCoordinateTest.gltf",
      models / "TextureCoordinateTest/glTF-Embedded/TextureCoordinateTest.gltf",
      models / "MultiUVTest/glTF/MultiUVTest.gltf",
      models / "Jack-o-Lantern/glTF/jack-o-lantern.gltf",
  };
  for (const fs::path& file : files) {
    ASSERT_TRUE(import(file)) << file.string();
    ASSERT_FALSE(asset_.images.empty()) << file.string();
    EXPECT_EQ(repository_.textures.size() - texture_offset_, asset_.images.size()) << file.string();
    EXPECT_EQ(checkerboards(), 0u) << file.string() << "\n" << output_;
    EXPECT_EQ(output_.find("gltf failed"), std::string::npos) << file.string() << "\n" << output_;

    // Each material's base colour slot holds the image its texture names.
    for (size_t k = 0; k < asset_.model.materials.size(); ++k) {
      const int texture = asset_.model.materials[k].pbrMetallicRoughness.baseColorTexture.index;
      const auto& config = repository_.materials[material_offset_ + k].config;
      if (texture < 0) continue;
      const int source = asset_.model.textures[static_cast<size_t>(texture)].source;
      EXPECT_EQ(config.albedo_texture.image, repository_.textures[texture_offset_ + static_cast<size_t>(source)])
          << file.string() << " material " << k;
      EXPECT_EQ(config.constants.flags & 1u, 1u);
    }
  }
}

// Each image is decoded once, by the import, and its pixels go on with its
// template: the upload has nothing left to decode.
TEST_F(GltfTextureFiles, ImportDecodesEachImageOnceAndHandsThePixelsOn) {
  const size_t before = testing::image_decodes();
  ASSERT_TRUE(import(models / "Avocado/glTF/Avocado.gltf"));
  EXPECT_EQ(testing::image_decodes() - before, 3u);
  ASSERT_EQ(allocator_.images.size(), 3u);
  for (const auto& made : allocator_.images) {
    ASSERT_TRUE(made.decoded_pixels) << made.name;
    EXPECT_EQ(made.decoded_pixels->width, 2048u) << made.name;
    EXPECT_EQ(made.decoded_pixels->height, 2048u) << made.name;
    EXPECT_EQ(made.decoded_pixels->rgba.size(), size_t{2048} * 2048 * 4) << made.name;
  }
}

TEST_F(GltfTextureFiles, GlbImageBytesAreExactlyTheBufferViewsRange) {
  ASSERT_TRUE(import(models / "BoxTextured/glTF-Binary/BoxTextured.glb"));
  ASSERT_EQ(asset_.images.size(), 1u);
  const auto* view_source = std::get_if<ImageBufferView>(&asset_.images[0].source);
  ASSERT_TRUE(view_source);
  const tinygltf::BufferView& view = asset_.model.bufferViews[view_source->buffer_view];
  const std::vector<unsigned char>& buffer = asset_.model.buffers[static_cast<size_t>(view.buffer)].data;
  const std::vector<unsigned char> range(buffer.begin() + static_cast<long>(view.byteOffset),
                                         buffer.begin() + static_cast<long>(view.byteOffset + view.byteLength));
  ASSERT_EQ(allocator_.images.size(), 1u);
  const auto* handed_on = std::get_if<std::vector<unsigned char>>(&allocator_.images[0].initial_value);
  ASSERT_TRUE(handed_on);
  EXPECT_EQ(*handed_on, range);
  EXPECT_TRUE(allocator_.images[0].mipmapped);
}

TEST_F(GltfTextureFiles, ValidatorImageTextureAndMaterialInputsGiveCheckerboardsOrRefusals) {
  struct Case {
    const char* file;
    bool read;             // the reader accepts the file
    size_t checkerboards;  // among its images
  };
  const std::vector<Case> cases = {
      {"image/valid.gltf", true, 0},
      {"image/valid.glb", true, 0},
      {"image/data_uri.glb", true, 0},
      {"image/npot.gltf", true, 0},
      {"image/custom_property.gltf", true, 0},
      {"image/invalid_data_uri_mime_type.gltf", true, 0},
      {"image/invalid_image_data.gltf", true, 1},
      {"image/png_eos.gltf", true, 1},
      {"image/unrecognized_format.gltf", true, 1},
      {"image/invalid_uri_scheme.gltf", true, 1},
      {"image/not_found.gltf", true, 1},
      {"image/empty_array.gltf", true, 0},
      {"image/empty_object.gltf", false, 0},
      {"image/invalid_data_uri.gltf", false, 0},
      {"image/buffer_view_bytestride.gltf", false, 0},
      {"image/unresolved_buffer_view.gltf", false, 0},
      {"texture/valid.gltf", true, 0},
      {"texture/empty_object.gltf", true, 0},
      {"texture/unresolved_sampler.gltf", false, 0},
      {"texture/unresolved_source.gltf", false, 0},
      {"material/valid.gltf", true, 0},
      {"material/custom_property.gltf", true, 0},
      {"material/alpha_modes.gltf", true, 0},
      {"material/unresolved_basecolor.gltf", false, 0},
      {"material/unresolved_normal.gltf", false, 0},
  };
  // A refused file adds nothing; a read one adds a texture for each image and
  // a material for each of its materials, every slot holding a stored image.
  const auto import_whole_or_nothing = [this](const fs::path& file) {
    const size_t textures_before = repository_.textures.size();
    const size_t materials_before = repository_.materials.size();
    const bool read = import(file);
    if (!read) {
      EXPECT_EQ(repository_.textures.size(), textures_before) << file.string();
      EXPECT_EQ(repository_.materials.size(), materials_before) << file.string();
      return false;
    }
    EXPECT_EQ(repository_.textures.size() - textures_before, asset_.images.size()) << file.string();
    EXPECT_EQ(repository_.materials.size() - materials_before, asset_.model.materials.size()) << file.string();
    for (size_t m = materials_before; m < repository_.materials.size(); ++m) {
      const auto& config = repository_.materials[m].config;
      for (const auto* slot : {&config.albedo_texture, &config.metal_rough_texture, &config.normal_texture,
                               &config.emissive_texture, &config.occlusion_texture}) {
        EXPECT_NE(std::find(repository_.textures.begin(), repository_.textures.end(), slot->image),
                  repository_.textures.end())
            << file.string() << " material " << m - materials_before;
      }
    }
    return true;
  };
  std::set<fs::path> listed;
  for (const Case& c : cases) {
    listed.insert(invalid / c.file);
    EXPECT_EQ(import_whole_or_nothing(invalid / c.file), c.read) << c.file;
    if (c.read) {
      EXPECT_EQ(checkerboards(), c.checkerboards) << c.file << "\n" << output_;
    }
  }

  // Every other input of these folders too, whichever way the reader decides.
  size_t others = 0;
  for (const char* folder : {"image", "texture", "material"}) {
    for (const auto& entry : fs::directory_iterator(invalid / folder)) {
      const std::string extension = entry.path().extension().string();
      if ((extension != ".gltf" && extension != ".glb") || listed.count(entry.path()) != 0) continue;
      import_whole_or_nothing(entry.path());
      ++others;
    }
  }
  EXPECT_GT(others, 0u);
}

}  // namespace
}  // namespace velmora::application
