// Outside input cannot make the import reserve more than the file justifies:
// accessor counts and image sizes are refused, with a sentence why, first.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application/gltf/gltf_reader.hpp"
#include "application/gltf/gltf_validation.hpp"
#include "application/import/asset_loader.hpp"
#include "application/import/image_probe.hpp"
#include "application/scene/component_factory.hpp"
#include "foundation/repository.hpp"
#include "support/png_bytes.hpp"
#include "support/recording_resource_allocator.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

using application::GltfAsset;
using application::GltfError;
namespace fs = std::filesystem;

tinygltf::Accessor viewless(int type, std::size_t count) {
  tinygltf::Accessor a;
  a.bufferView = -1;
  a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  a.type = type;
  a.count = count;
  return a;
}

// Zeros without a buffer view may take as many bytes as the file and its
// buffers hold, and not one element more.
TEST(AllocationBounds, ElementsWithoutAViewStayWithinTheFilesBytes) {
  struct Case {
    const char* name;
    std::size_t file_size, buffer_size;
    int type;
    std::size_t count;
    GltfError error;
  };
  const std::vector<Case> cases = {
      {"file alone, exactly", 120, 0, TINYGLTF_TYPE_VEC3, 10, GltfError::None},
      {"file alone, one more", 120, 0, TINYGLTF_TYPE_VEC3, 11, GltfError::AccessorTooLarge},
      {"file and buffer", 100, 60, TINYGLTF_TYPE_VEC4, 10, GltfError::None},
      {"file and buffer, one more", 100, 60, TINYGLTF_TYPE_VEC4, 11, GltfError::AccessorTooLarge},
      {"a tiny file asking for 48 GiB", 200, 0, TINYGLTF_TYPE_VEC3, 4294967295u, GltfError::AccessorTooLarge},
  };
  for (const Case& c : cases) {
    GltfAsset asset;
    asset.file_size = c.file_size;
    if (c.buffer_size != 0) asset.model.buffers.emplace_back().data.resize(c.buffer_size);
    asset.model.accessors.push_back(viewless(c.type, c.count));
    std::string detail;
    EXPECT_EQ(application::validate_gltf(asset, &detail), c.error) << c.name;
    if (c.error == GltfError::AccessorTooLarge) {
      EXPECT_NE(detail.find("Accessor 0 asks for " + std::to_string(c.count) + " elements"), std::string::npos)
          << detail;
    }
  }
}

TEST(AllocationBounds, AnAccessorPastItsViewIsRefusedWithWhereItEnds) {
  GltfAsset asset;
  asset.model.buffers.emplace_back().data.resize(16);
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteLength = 16;
  asset.model.bufferViews.push_back(view);
  tinygltf::Accessor a = viewless(TINYGLTF_TYPE_VEC3, 1000000);
  a.bufferView = 0;
  asset.model.accessors.push_back(a);
  std::string detail;
  EXPECT_EQ(application::validate_gltf(asset, &detail), GltfError::ByteRangeOutOfBounds);
  EXPECT_EQ(detail, "Accessor 0 holds 1000000 elements of 12 bytes from byte 0 of buffer view 0, past its 16 bytes");
}

// A scene store with its root entity, and a loader on it, as the scene manager has them.
class AllocationBoundsImport : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStdout();
    factory_.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
    loader_.init(&allocator_, &repository_, &factory_);
    ::testing::internal::GetCapturedStdout();
  }

  std::string import(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    ::testing::internal::CaptureStdout();
    loader_.load_gltf(path);
    return ::testing::internal::GetCapturedStdout();
  }

  testing::RecordingResourceAllocator allocator_;
  foundation::Repository repository_;
  application::ComponentFactory factory_{&repository_};
  application::AssetLoader loader_;
  testing::TempFolder folder_{"velmora_bounds"};
  const fs::path dir_ = folder_.path();
};

// Unbounded, the vertex array alone would take 190 GiB (and an index list
// without indices as much again); the import refuses before reserving it.
TEST_F(AllocationBoundsImport, ATinyFileAskingForGigabytesOfVerticesImportsNothing) {
  for (const char* sparse : {"", R"(,"sparse":{"count":1,"indices":{"bufferView":0,"componentType":5125},
                                             "values":{"bufferView":0}})"}) {
    const std::string out = import("huge.gltf", std::string(R"({"asset":{"version":"2.0"},
      "buffers":[{"byteLength":4,"uri":"data:application/octet-stream;base64,AAAAAA=="}],
      "bufferViews":[{"buffer":0,"byteLength":4}],
      "accessors":[{"componentType":5126,"type":"VEC3","count":4000000000)") +
                                                    sparse + R"(}],
      "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
      "nodes":[{"mesh":0}]})");
    EXPECT_NE(out.find("Failed to load glTF: 13\nAccessor 0 asks for 4000000000 elements of 12 bytes without a "
                       "buffer view"),
              std::string::npos)
        << out;
    EXPECT_EQ(repository_.node_components.size(), 1u);
    EXPECT_TRUE(repository_.meshes.empty());
    EXPECT_TRUE(repository_.vertex_positions.empty());
  }
}

// A PNG or JPEG header whose size its bytes cannot encode: the decoder would
// reserve every pixel (a gigabyte here) before finding the body missing.
std::vector<unsigned char> png_claiming(uint32_t width, uint32_t height) {
  std::vector<unsigned char> png = testing::patterned_png(4, 4);
  const unsigned char size[8] = {static_cast<unsigned char>(width >> 24),  static_cast<unsigned char>(width >> 16),
                                 static_cast<unsigned char>(width >> 8),   static_cast<unsigned char>(width),
                                 static_cast<unsigned char>(height >> 24), static_cast<unsigned char>(height >> 16),
                                 static_cast<unsigned char>(height >> 8),  static_cast<unsigned char>(height)};
  std::memcpy(png.data() + 16, size, sizeof(size));
  return png;
}

TEST(AllocationBounds, ImageSizesTheBytesCannotHoldAreRefusedBeforeDecoding) {
  const auto huge = png_claiming(16384, 16384);
  const auto problem = application::image_bytes_problem(huge.data(), huge.size());
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, "Image of 16384 x 16384 pixels cannot be held in " + std::to_string(huge.size()) +
                          " bytes (at least 1040448): refused before decoding");

  const auto beyond = png_claiming(16385, 4);
  EXPECT_EQ(application::image_bytes_problem(beyond.data(), beyond.size()),
            "Image of 16385 x 4 pixels is larger than the device's 16384 a side");
}

TEST(AllocationBounds, TheSmallestEncodingsFollowEachFormatsBestCompression) {
  struct Case {
    const char* name;
    std::vector<unsigned char> header;
    uint32_t width, height;
    uint64_t smallest;
  };
  // PNG headers: signature, IHDR length and name, size (ignored here), depth, colour type.
  const auto png = [](unsigned char depth, unsigned char colour) {
    std::vector<unsigned char> h = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    h.resize(24, 0);
    h.push_back(depth);
    h.push_back(colour);
    return h;
  };
  const std::vector<Case> cases = {
      // 1032 bytes of RGBA8 rows per byte of deflate stream at best.
      {"png rgba8", png(8, 6), 1032, 1, 4},
      {"png rgba8, one pixel more", png(8, 6), 1033, 1, 5},
      {"png 1-bit grey", png(1, 0), 8256, 1, 1},
      {"png rgb16", png(16, 2), 1032, 1, 6},
      {"png palette 8", png(8, 3), 16384, 16384, 260112},
      // One bit per 8 x 8 block.
      {"jpeg", {0xFF, 0xD8, 0xFF}, 64, 64, 8},
      {"jpeg, partial blocks", {0xFF, 0xD8, 0xFF}, 65, 64, 9},
      {"jpeg 16384 square", {0xFF, 0xD8, 0xFF}, 16384, 16384, 524288},
      {"other format", {'B', 'M'}, 16384, 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(application::smallest_encoded_size(c.header.data(), c.header.size(), c.width, c.height), c.smallest)
        << c.name;
  }
}

// The bound never refuses a real file: a flat image compresses about as far as
// deflate goes, and still decodes.
TEST(AllocationBounds, AFlatImageNearTheBestCompressionStillDecodes) {
  const std::vector<unsigned char> flat(std::size_t{1024} * 1024 * 4, 0x80);
  const std::vector<unsigned char> png = testing::encode_png(1024, 1024, flat);
  EXPECT_EQ(application::image_bytes_problem(png.data(), png.size()), std::nullopt) << png.size();
}

}  // namespace
}  // namespace velmora
