#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "application/import/asset_loader.hpp"
#include "application/import/gltf_image_template.hpp"
#include "foundation/repository.hpp"
#include "support/image_decode_counter.hpp"
#include "support/image_files.hpp"
#include "support/png_bytes.hpp"
#include "support/recording_resource_allocator.hpp"

namespace velmora::application {
namespace {

using foundation::ImageInstance;

GltfImage image_of(std::string name, ImageSource source) { return GltfImage{std::move(name), "", std::move(source)}; }

const std::vector<unsigned char>* bytes_of(const foundation::ImageInitialValue& value) {
  return std::get_if<std::vector<unsigned char>>(&value);
}

TEST(GltfImageTemplate, NamesUnnamedImagesByTheFilesImageCount) {
  const std::vector<unsigned char> bytes = {1, 2, 3};
  auto named = gltf_image_template(image_of("albedo", ImageBytes{bytes}), 3);
  auto unnamed = gltf_image_template(image_of("", ImageBytes{bytes}), 3);
  ASSERT_TRUE(named && unnamed);
  EXPECT_EQ(named->name, "albedo");
  EXPECT_EQ(unnamed->name, "Image 3");
  EXPECT_TRUE(unnamed->mipmapped);
  ASSERT_TRUE(bytes_of(unnamed->initial_value));
  EXPECT_EQ(*bytes_of(unnamed->initial_value), bytes);

  const std::vector<unsigned char> view = {9, 8, 7, 6};
  auto from_view = gltf_image_template(image_of("", ImageBufferView{2, view}), 1);
  ASSERT_TRUE(from_view && bytes_of(from_view->initial_value));
  EXPECT_EQ(*bytes_of(from_view->initial_value), view);

  EXPECT_FALSE(gltf_image_template(image_of("none", std::monostate{}), 1));
}

TEST(GltfImageTemplate, TakesOnlyLocalFilesFromUris) {
  struct Case {
    const char* uri;
    const char* path;  // null: refused with `message`
    const char* message;
  };
  const char* unsupported = "Image file offsets and external files are not supported!";
  for (const Case& c :
       {Case{"textures/a.png", "textures/a.png", nullptr}, Case{"file:///tmp/a.png", "/tmp/a.png", nullptr},
        Case{"file:b.png", "b.png", nullptr}, Case{"", nullptr, "Empty file path"},
        Case{"https://example.com/a.png", nullptr, unsupported}, Case{"ftp://host/a.png", nullptr, unsupported},
        Case{"file://host/a.png", nullptr, unsupported}, Case{"data2:abc", nullptr, unsupported}}) {
    ::testing::internal::CaptureStdout();
    try {
      auto image_template = gltf_image_template(image_of("", ImageUri{c.uri}), 1);
      ASSERT_TRUE(c.path) << c.uri << " was accepted";
      ASSERT_TRUE(image_template);
      const auto* path = std::get_if<std::filesystem::path>(&image_template->initial_value);
      ASSERT_TRUE(path) << c.uri;
      EXPECT_EQ(path->string(), c.path);
    } catch (const std::runtime_error& error) {
      EXPECT_FALSE(c.path) << c.uri << ": " << error.what();
      EXPECT_STREQ(error.what(), c.message) << c.uri;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("Loading image from file: ") + c.uri + "\n");
  }
}

class GltfTextureImport : public ::testing::Test {
 protected:
  void SetUp() override {
    repository_.default_material.error_checkerboard_image = std::make_shared<ImageInstance>(
        foundation::ImageTemplate("Error Checkerboard Image"), foundation::AllocatedImage{}, VkExtent3D{16, 16, 1});
    for (int i = 0; i < 6; ++i) repository_.add_texture(repository_.default_material.error_checkerboard_image);
    loader_.init(&allocator_, &repository_, nullptr);
  }

  std::string import(const GltfAsset& asset) {
    ::testing::internal::CaptureStdout();
    loader_.import_textures(asset);
    return ::testing::internal::GetCapturedStdout();
  }

  testing::RecordingResourceAllocator allocator_;
  foundation::Repository repository_;
  AssetLoader loader_;
};

// Lines of `output` that start with `prefix`.
std::vector<std::string> lines_starting(const std::string& output, const std::string& prefix) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < output.size();) {
    const size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    at = end == std::string::npos ? output.size() : end + 1;
  }
  return lines;
}

// Each image that cannot be had is reported in one line that names it by its
// index and where its bytes come from, also when two textures are made of it.
TEST_F(GltfTextureImport, ImagesThatCannotBeHadKeepTheirSlotsAsCheckerboards) {
  testing::TempFolder folder;
  const std::vector<unsigned char> png = testing::patterned_png(8, 4);
  {
    std::ofstream file(folder / "truncated.png", std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size() / 2));
  }
  {
    std::ofstream file(folder / "whole.png", std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  const std::vector<unsigned char> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));

  GltfAsset asset;
  asset.images = {image_of("first", ImageBytes{png}),
                  image_of("", ImageBytes{truncated}),
                  image_of("raw", ImageBytes{std::vector<unsigned char>(64, 0x40)}),
                  image_of("nothing", std::monostate{}),
                  image_of("remote", ImageUri{"https://example.com/a.png"}),
                  image_of("missing", ImageUri{(folder / "missing.png").string()}),
                  image_of("short_file", ImageUri{(folder / "truncated.png").string()}),
                  image_of("", ImageUri{""}),
                  image_of("file", ImageUri{(folder / "whole.png").string()}),
                  image_of("", ImageBufferView{0, png}),
                  image_of("", ImageBufferView{3, truncated})};
  // The parser keeps the URI of the files it has read; data URIs keep none.
  tinygltf::Model& model = asset.model;
  model.images.resize(asset.images.size());
  model.images[0].uri = "textures/first.png";
  model.images[1].uri = "textures/truncated.png";
  // Image 1 is read as colour and as values: two textures, one report.
  model.textures.resize(1);
  model.textures[0].source = 1;
  model.materials.resize(1);
  model.materials[0].pbrMetallicRoughness.baseColorTexture.index = 0;
  model.materials[0].occlusionTexture.index = 0;
  const std::string output = import(asset);

  ASSERT_EQ(repository_.textures.size(), 6u + asset.images.size() + 1u);
  const auto& checkerboard = repository_.default_material.error_checkerboard_image;
  const std::vector<bool> loaded = {true, false, false, false, false, false, false, false, true, true, false, false};
  for (size_t j = 0; j < loaded.size(); ++j) {
    EXPECT_EQ(repository_.textures[6 + j] != checkerboard, loaded[j]) << "texture " << j;
  }
  ASSERT_EQ(allocator_.images.size(), 3u);  // nothing is made for the failures
  EXPECT_EQ(allocator_.images[0].name, "first");
  EXPECT_EQ(allocator_.images[1].name, "file");
  EXPECT_EQ(allocator_.images[2].name, "Image 11");

  EXPECT_EQ(output.rfind("importing textures\n", 0), 0u) << output;
  for (const char* line :
       {"loaded texture first, image_id 6", "loaded texture file, image_id 14", "loaded texture , image_id 15"}) {
    EXPECT_EQ(lines_starting(output, line).size(), 1u) << line << " in\n" << output;
  }
  const std::string missing = (folder / "missing.png").string();
  const std::string short_file = (folder / "truncated.png").string();
  struct Failure {
    std::string line;  // the whole line, or its start where the decoder words the reason
    bool whole;
  };
  const Failure failures[] = {
      {"gltf failed to load texture 1 (uri \"textures/truncated.png\"): Image does not decode", false},
      {"gltf failed to load texture 2 \"raw\" (data URI): Image is in no format the decoder knows", true},
      {"gltf failed to load texture 3 \"nothing\" (no source): Image has no source", true},
      {"gltf failed to load texture 4 \"remote\" (uri \"https://example.com/a.png\"): Image file offsets and "
       "external files are not supported!",
       true},
      {"gltf failed to load texture 5 \"missing\" (uri \"" + missing +
           "\"): Failed to read image info from file: " + missing,
       true},
      {"gltf failed to load texture 6 \"short_file\" (uri \"" + short_file + "\"): Image does not decode", false},
      {"gltf failed to load texture 7 (uri \"\"): Empty file path", true},
      {"gltf failed to load texture 10 (buffer view 3): Image does not decode", false},
  };
  for (const Failure& failure : failures) {
    const std::vector<std::string> found = lines_starting(output, failure.line);
    ASSERT_EQ(found.size(), 1u) << failure.line << " in\n" << output;
    if (failure.whole) {
      EXPECT_EQ(found[0], failure.line);
    }
  }
  EXPECT_EQ(lines_starting(output, "gltf failed to load texture").size(), std::size(failures)) << output;
}

TEST_F(GltfTextureImport, ASecondImportAppendsAfterTheFirst) {
  GltfAsset asset;
  asset.images = {image_of("a", ImageBytes{testing::patterned_png(2, 2)}),
                  image_of("b", ImageBytes{testing::patterned_png(2, 2)})};
  import(asset);
  import(asset);
  ASSERT_EQ(repository_.textures.size(), 10u);
  EXPECT_EQ(repository_.textures[8]->name, "a");
  EXPECT_EQ(repository_.textures[9]->name, "b");
}

// glTF stores base-colour and emissive textures sRGB-encoded and the others as
// linear values: each image is made in the encoding of the slots that read it,
// and one read both ways gets a linear copy after the file's images, which the
// slots reading values bind.
TEST_F(GltfTextureImport, ImagesTakeTheEncodingOfTheSlotsThatReadThem) {
  GltfAsset asset;
  tinygltf::Model& model = asset.model;
  for (const char* name : {"base", "emissive", "values", "both", "unread"}) {
    asset.images.push_back(image_of(name, ImageBytes{testing::patterned_png(2, 2)}));
    model.images.emplace_back();
    tinygltf::Texture texture;
    texture.source = static_cast<int>(model.textures.size());
    model.textures.push_back(texture);
  }
  model.materials.resize(2);
  model.materials[0].pbrMetallicRoughness.baseColorTexture.index = 0;
  model.materials[0].emissiveTexture.index = 1;
  model.materials[0].normalTexture.index = 2;
  model.materials[1].pbrMetallicRoughness.baseColorTexture.index = 3;
  model.materials[1].pbrMetallicRoughness.metallicRoughnessTexture.index = 2;
  model.materials[1].occlusionTexture.index = 3;
  const size_t decodes = testing::image_decodes();
  const std::string output = import(asset);
  // The linear copy is made of the same decode.
  EXPECT_EQ(testing::image_decodes() - decodes, 5u);
  ASSERT_EQ(allocator_.images.size(), 6u);
  ASSERT_TRUE(allocator_.images[3].decoded_pixels && allocator_.images[4].decoded_pixels);
  EXPECT_EQ(allocator_.images[4].name, "both");
  EXPECT_EQ(allocator_.images[4].decoded_pixels->rgba, allocator_.images[3].decoded_pixels->rgba);

  ASSERT_EQ(repository_.textures.size(), 6u + 5u + 1u) << output;
  struct Expected {
    const char* name;
    VkFormat format;
  };
  const Expected expected[] = {{"base", VK_FORMAT_R8G8B8A8_SRGB},    {"emissive", VK_FORMAT_R8G8B8A8_SRGB},
                               {"values", VK_FORMAT_R8G8B8A8_UNORM}, {"both", VK_FORMAT_R8G8B8A8_SRGB},
                               {"unread", VK_FORMAT_R8G8B8A8_UNORM}, {"both", VK_FORMAT_R8G8B8A8_UNORM}};
  for (size_t k = 0; k < std::size(expected); ++k) {
    const auto& texture = *repository_.textures[6 + k];
    EXPECT_EQ(texture.name, expected[k].name) << k;
    EXPECT_EQ(texture.image_template.format, expected[k].format) << expected[k].name << " at " << k;
  }
  EXPECT_NE(output.find("loaded texture both, image_id 11\n"), std::string::npos) << output;

  ::testing::internal::CaptureStdout();
  for (const tinygltf::Material& material : model.materials) loader_.import_material(asset, 6, material);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(repository_.materials.size(), 2u);
  const auto& first = repository_.materials[0].config;
  EXPECT_EQ(first.albedo_texture.image, repository_.textures[6]);
  EXPECT_EQ(first.emissive_texture.image, repository_.textures[7]);
  EXPECT_EQ(first.normal_texture.image, repository_.textures[8]);
  const auto& second = repository_.materials[1].config;
  EXPECT_EQ(second.albedo_texture.image, repository_.textures[9]);
  EXPECT_EQ(second.metal_rough_texture.image, repository_.textures[8]);
  EXPECT_EQ(second.occlusion_texture.image, repository_.textures[11]) << "the linear copy";
}

}  // namespace
}  // namespace velmora::application
