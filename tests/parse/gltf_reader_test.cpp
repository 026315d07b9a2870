/*
 * Reads glTF and GLB files from disk through GltfReader and checks the error code, the detail text
 * and the parsed asset. Two tests walk folders of shared files, while the fixture's tests write
 * small files into a temporary folder of their own and read them back. Most of these pass a JSON
 * fragment to read_json, which wraps it in a minimal valid document, so an error points to the
 * fragment. A result carries an asset exactly when its error is None, and several tests rely on
 * that rule.
 */
#include "application/gltf/gltf_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "application/gltf/accessor_reader.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

using application::GltfError;
using application::GltfReader;
namespace fs = std::filesystem;

// Extensions are matched exactly, dot and case included. The paths are sorted because directory
// iteration has no specified order, so failures are listed in the same order on each run. A
// missing root makes the iterator throw.
std::vector<fs::path> files_under(const fs::path& root, const std::set<std::string>& extensions) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && extensions.count(entry.path().extension().string())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// VELMORA_SHARED_DIR must be defined by the build as a path string.
const fs::path kModels = fs::path(VELMORA_SHARED_DIR) / "gltf" / "models";
const fs::path kInvalid = fs::path(VELMORA_SHARED_DIR) / "gltf" / "invalid";

TEST(GltfReaderTest, EveryShippedModelReadsInEveryForm) {
  const auto files = files_under(kModels, {".gltf", ".glb"});
  // Without a lower bound, an empty folder would let the loop below run zero times and the test
  // pass.
  ASSERT_GE(files.size(), 40u);
  for (const auto& file : files) {
    const auto result = GltfReader::read(file);
    EXPECT_EQ(result.error, GltfError::None) << file.string();
    EXPECT_TRUE(result.asset.has_value()) << file.string();
  }
}

// Which files fail, and with what error, is left open. The test demands that each read returns at
// all and that an asset is present exactly when no error is reported.
TEST(GltfReaderTest, EveryValidatorInputReadsOrFailsCleanly) {
  const auto files = files_under(kInvalid, {".gltf", ".glb"});
  ASSERT_GE(files.size(), 80u);
  for (const auto& file : files) {
    const auto result = GltfReader::read(file);
    EXPECT_EQ(result.asset.has_value(), result.error == GltfError::None) << file.string();
  }
}

// A scratch folder with files written by the test.
class GltfFileTest : public ::testing::Test {
 protected:
  // Files go into scene, one level below the root, so that a URI climbing with ../ still ends
  // inside the temporary folder.
  void SetUp() override { fs::create_directories(root_ / "scene"); }

  // Replaces an existing file of the same name. The temporary stream closes at the end of its
  // statement, so the bytes are on disk before the path is returned, and binary mode keeps them
  // unchanged.
  fs::path write(const std::string& name, const std::string& text) const {
    const fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The body follows the asset member directly, so it must be empty or begin with a comma. Each
  // call overwrites the same scene/file.gltf.
  application::GltfReadResult read_json(const std::string& body) const {
    return GltfReader::read(write("scene/file.gltf", "{\"asset\":{\"version\":\"2.0\"}" + body + "}"));
  }

  // Must stay declared before root_, which is initialised from it; members are built in
  // declaration order.
  testing::TempFolder folder_{"velmora_gltf"};
  const fs::path root_ = folder_.path();
};

// A 4-byte buffer, as a data URI.
constexpr const char* kDataBuffer =
    R"("buffers":[{"byteLength":4,"uri":"data:application/octet-stream;base64,AAAAAA=="}])";

// The same extension is refused when the file requires it and accepted when the file merely uses
// it, since only a required one makes the file unreadable without support.
TEST_F(GltfFileTest, RequiredExtensionsOutsideTheEnabledFiveFail) {
  EXPECT_EQ(read_json(R"(,"extensionsRequired":["KHR_lights_punctual","KHR_materials_sheen"])").error, GltfError::None);
  EXPECT_EQ(read_json(R"(,"extensionsRequired":["KHR_texture_transform"])").error, GltfError::UnknownRequiredExtension);
  EXPECT_EQ(read_json(R"(,"extensionsUsed":["KHR_texture_transform"])").error, GltfError::None);
}

// A 2.0 reader loads a file only when the version the file needs at least,
// asset.minVersion, is at most 2.0; a later one is refused naming it, and a
// minVersion that is no version is refused as bad glTF.
TEST_F(GltfFileTest, AFileNeedingAGltfLaterThan2Point0IsRefusedNamingTheVersion) {
  struct Case {
    std::string min_version;  // the JSON value, or empty for none
    GltfError error;
    std::string named;  // what the detail must name
  };
  // Versions compare as numbers, part by part: 10.0 is later than 2.0 although its text sorts
  // first, 2.00 equals 2.0, and a major version too long for an integer type still counts as
  // later. Text that is not digits, a dot and digits is invalid, and so is a JSON value that is
  // not a string.
  const Case cases[] = {
      {"", GltfError::None, ""},
      {R"("2.0")", GltfError::None, ""},
      {R"("2.00")", GltfError::None, ""},
      {R"("1.0")", GltfError::None, ""},
      {R"("2.1")", GltfError::UnsupportedVersion, "glTF 2.1"},
      {R"("3.0")", GltfError::UnsupportedVersion, "glTF 3.0"},
      {R"("10.0")", GltfError::UnsupportedVersion, "glTF 10.0"},
      {R"("2.10")", GltfError::UnsupportedVersion, "glTF 2.10"},
      {R"("002.001")", GltfError::UnsupportedVersion, "glTF 002.001"},
      {R"("99999999999999999999999.0")", GltfError::UnsupportedVersion, "glTF 99999999999999999999999.0"},
      {R"("2")", GltfError::InvalidGltf, R"("2")"},
      {R"("2.")", GltfError::InvalidGltf, R"("2.")"},
      {R"(".1")", GltfError::InvalidGltf, R"(".1")"},
      {R"("2.1.0")", GltfError::InvalidGltf, R"("2.1.0")"},
      {R"("-2.1")", GltfError::InvalidGltf, R"("-2.1")"},
      {R"(" 2.1")", GltfError::InvalidGltf, R"(" 2.1")"},
      {R"("2.1\u0000")", GltfError::InvalidGltf, R"("2.1\u0000")"},
      {R"("")", GltfError::InvalidGltf, R"("")"},
      {R"(2.1)", GltfError::InvalidGltf, "2.1"},
      {R"(null)", GltfError::InvalidGltf, "null"},
      {R"(["2.1"])", GltfError::InvalidGltf, R"(["2.1"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("minVersion " + (c.min_version.empty() ? std::string("absent") : c.min_version));
    // The case text is pasted in as raw JSON, which is why the string cases carry their own quotes
    // and the number, null and array cases do not.
    const std::string min_version = c.min_version.empty() ? "" : R"(,"minVersion":)" + c.min_version;
    const auto result = GltfReader::read(write("scene/file.gltf", R"({"asset":{"version":"2.0")" + min_version +
                                                                      R"(},"nodes":[{"name":"a"}]})"));
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.asset.has_value(), c.error == GltfError::None);
    if (c.error == GltfError::None) {
      EXPECT_EQ(result.asset->nodes.size(), 1u);
      EXPECT_EQ(result.detail, "");
    } else {
      // The detail must repeat the version as the file wrote it, leading zeros included, so that
      // the user can find it.
      EXPECT_NE(result.detail.find(c.named), std::string::npos) << result.detail;
    }
  }
}

TEST_F(GltfFileTest, AMissingAssetMemberIsAccepted) {
  EXPECT_EQ(GltfReader::read(write("scene/bare.gltf", R"({"nodes":[{"name":"a"}]})")).error, GltfError::None);
}

// Values with no glTF default, such as a light's range or a camera's zfar, must stay empty instead
// of becoming a number, while an omitted intensity becomes 1.
TEST_F(GltfFileTest, LightsAndCamerasKeepWhatTheFileLeavesOut) {
  const auto result = read_json(R"(,
    "extensions":{"KHR_lights_punctual":{"lights":[
      {"type":"spot","color":[1,0.5,0],"intensity":3,"spot":{}},
      {"type":"point","range":5,"spot":{"outerConeAngle":0.785398}},
      {"type":"directional"}]}},
    "cameras":[{"type":"perspective","perspective":{"yfov":0.5,"znear":0.1}},
               {"type":"perspective","perspective":{"yfov":0.5,"znear":0.1,"aspectRatio":2,"zfar":50}},
               {"type":"orthographic","orthographic":{"xmag":2,"ymag":1,"znear":0.1,"zfar":9}}],
    "nodes":[{"camera":2,"extensions":{"KHR_lights_punctual":{"light":1}}}])");
  ASSERT_EQ(result.error, GltfError::None);
  const auto& asset = *result.asset;
  ASSERT_EQ(asset.lights.size(), 3u);
  EXPECT_EQ(asset.lights[0].type, application::GltfLight::Type::Spot);
  EXPECT_EQ(asset.lights[0].color, glm::vec3(1, 0.5f, 0));
  EXPECT_EQ(asset.lights[0].intensity, 3.0f);
  EXPECT_FALSE(asset.lights[0].range);
  EXPECT_FALSE(asset.lights[0].inner_cone_angle);
  EXPECT_FALSE(asset.lights[0].outer_cone_angle);
  EXPECT_EQ(asset.lights[1].range, 5.0f);
  // The outer cone angle is kept even though this light is a point light.
  EXPECT_EQ(asset.lights[1].outer_cone_angle, 0.785398f);
  EXPECT_EQ(asset.lights[2].intensity, 1.0f);
  // std::get throws if the variant holds another kind of projection, so this also checks the
  // camera's type.
  const auto& bare = std::get<application::GltfPerspective>(asset.cameras[0].projection);
  EXPECT_FALSE(bare.aspect_ratio);
  EXPECT_FALSE(bare.zfar);
  const auto& full = std::get<application::GltfPerspective>(asset.cameras[1].projection);
  EXPECT_EQ(full.aspect_ratio, 2.0f);
  EXPECT_EQ(full.zfar, 50.0f);
  EXPECT_EQ(std::get<application::GltfOrthographic>(asset.cameras[2].projection).xmag, 2.0f);
  EXPECT_EQ(asset.nodes[0].light, 1u);
  EXPECT_EQ(asset.nodes[0].camera, 2u);
}

TEST_F(GltfFileTest, NodeMatricesArriveDecomposed) {
  // Translation (4, 5, 6), a quarter turn about z, scale (1, 2, 3).
  const auto result = read_json(R"(,"nodes":[{"matrix":[0,1,0,0, -2,0,0,0, 0,0,3,0, 4,5,6,1]},
                                              {"translation":[1,2,3],"rotation":[0,0,0,1],"scale":[2,2,2]}])");
  ASSERT_EQ(result.error, GltfError::None);
  const auto& t = result.asset->nodes[0].transform;
  // The translation is copied from the matrix and compared exactly. The scale is computed, so it
  // gets a tolerance: glTF stores matrices by column, and the columns (0, 1, 0), (-2, 0, 0) and
  // (0, 0, 3) have lengths 1, 2 and 3.
  EXPECT_EQ(t.translation, glm::vec3(4, 5, 6));
  EXPECT_NEAR(t.scale.x, 1.0f, 1e-6f);
  EXPECT_NEAR(t.scale.y, 2.0f, 1e-6f);
  EXPECT_NEAR(t.scale.z, 3.0f, 1e-6f);
  // A quarter turn about z takes the x axis to the y axis.
  const glm::vec3 x = t.rotation * glm::vec3(1, 0, 0);
  EXPECT_NEAR(x.y, 1.0f, 1e-6f);
  EXPECT_EQ(result.asset->nodes[1].transform.scale, glm::vec3(2));
  // A translation needs three numbers; two are refused rather than padded.
  EXPECT_EQ(read_json(R"(,"nodes":[{"translation":[1,2]}])").error, GltfError::InvalidTransform);
}

TEST_F(GltfFileTest, BadIndicesAndHierarchiesFail) {
  // The hierarchy cases are a cycle of two nodes and a node with two parents. In the byte cases
  // the buffer has 4 bytes: a view from 2 to 6 overruns it, and so does one VEC2 of floats, which
  // takes 8. The indexed primitive fits its bytes but has zero vertices, so no index value can be
  // in range.
  const std::vector<std::pair<std::string, GltfError>> cases = {
      {R"(,"nodes":[{"mesh":0}])", GltfError::IndexOutOfRange},
      {R"(,"nodes":[{"camera":0}])", GltfError::IndexOutOfRange},
      {R"(,"nodes":[{"extensions":{"KHR_lights_punctual":{"light":0}}}])", GltfError::IndexOutOfRange},
      {R"(,"nodes":[{"children":[1]}])", GltfError::IndexOutOfRange},
      {R"(,"nodes":[{"children":[1]},{"children":[0]}])", GltfError::InvalidNodeHierarchy},
      {R"(,"nodes":[{"children":[2]},{"children":[2]},{}])", GltfError::InvalidNodeHierarchy},
      {std::string(",") + kDataBuffer + R"(,"bufferViews":[{"buffer":1,"byteLength":4}])", GltfError::IndexOutOfRange},
      {std::string(",") + kDataBuffer + R"(,"bufferViews":[{"buffer":0,"byteOffset":2,"byteLength":4}])",
       GltfError::ByteRangeOutOfBounds},
      {std::string(",") + kDataBuffer +
           R"(,"bufferViews":[{"buffer":0,"byteLength":4}],"accessors":[{"bufferView":0,"componentType":5126,"type":"VEC2","count":1}])",
       GltfError::ByteRangeOutOfBounds},
      {std::string(",") + kDataBuffer +
           R"(,"bufferViews":[{"buffer":0,"byteLength":4}],"accessors":[{"bufferView":0,"componentType":5121,"type":"SCALAR","count":3},
              {"bufferView":0,"componentType":5126,"type":"VEC3","count":0}],
              "meshes":[{"primitives":[{"attributes":{"POSITION":1},"indices":0}]}])",
       GltfError::IndexOutOfRange},
      {R"(,"textures":[{"source":0}])", GltfError::IndexOutOfRange},
      {R"(,"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}])", GltfError::IndexOutOfRange},
  };
  for (const auto& [body, error] : cases) EXPECT_EQ(read_json(body).error, error) << body;
}

TEST_F(GltfFileTest, UrisResolveInsideTheFilesFolderOnly) {
  write("shared.bin", "abcd");
  write("scene/local.bin", "efgh");
  write("outside.bin", "ijkl");
  // Each file written above holds 4 bytes, matching the declared byteLength, so a length mismatch
  // cannot be the cause of an error here.
  auto with_buffer = [&](const std::string& uri) {
    return read_json(R"(,"buffers":[{"byteLength":4,"uri":")" + uri + R"("}])");
  };
  const auto local = with_buffer("local.bin");
  ASSERT_EQ(local.error, GltfError::None);
  EXPECT_EQ(std::string(local.asset->model.buffers[0].data.begin(), local.asset->model.buffers[0].data.end()), "efgh");
  EXPECT_EQ(with_buffer("../shared.bin").error, GltfError::None);  // relative paths may climb, as glTF allows
  EXPECT_EQ(with_buffer("file:local.bin").error, GltfError::None);
  // Percent escapes are decoded before the file is looked up: %6F is the letter o, giving
  // local.bin.
  EXPECT_EQ(with_buffer("l%6Fcal.bin").error, GltfError::None);
  // This file exists, so the error must come from the path being absolute and not from a failed
  // lookup.
  EXPECT_EQ(with_buffer((root_ / "outside.bin").string()).error, GltfError::InvalidUri);
  // The escaped slashes make this absolute only after decoding, so the check for absolute paths
  // has to work on the decoded text.
  EXPECT_EQ(with_buffer("%2Fetc%2Fhostname").error, GltfError::InvalidUri);
  EXPECT_EQ(with_buffer("file:///etc/hostname").error, GltfError::InvalidUri);
  EXPECT_EQ(with_buffer("http://example.com/a.bin").error, GltfError::InvalidUri);
  EXPECT_EQ(with_buffer("missing.bin").error, GltfError::MissingExternalBuffer);
  // Nothing is looked up beside the working directory.
  const fs::path previous = fs::current_path();
  // The root holds outside.bin but scene does not, so a lookup relative to the working directory
  // would find it and fail the test.
  fs::current_path(root_);
  EXPECT_EQ(with_buffer("outside.bin").error, GltfError::MissingExternalBuffer);
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  fs::current_path(previous);
}

// An image's source takes one of three forms: a view into a buffer, bytes loaded from a file
// beside the document, or a URI left as it is. The bytes stay encoded in the first two; nothing is
// decoded to pixels.
TEST_F(GltfFileTest, ImagesKeepTheirEncodedBytes) {
  const auto glb = GltfReader::read(kModels / "BoxTextured" / "glTF-Binary" / "BoxTextured.glb");
  ASSERT_EQ(glb.error, GltfError::None);
  const auto* view = std::get_if<application::ImageBufferView>(&glb.asset->images.at(0).source);
  ASSERT_NE(view, nullptr);
  const auto& model = glb.asset->model;
  const auto& range = model.bufferViews[view->buffer_view];
  ASSERT_EQ(view->bytes.size(), range.byteLength);
  // The view must cover the same bytes as its buffer view, beginning at that view's offset in
  // buffer 0.
  EXPECT_TRUE(std::equal(view->bytes.begin(), view->bytes.end(),
                         model.buffers[0].data.begin() + static_cast<std::ptrdiff_t>(range.byteOffset)));
  // Byte 0 of a PNG is 0x89, so the letters start at index 1.
  EXPECT_EQ(view->bytes[1], 'P');  // PNG signature

  const auto file = GltfReader::read(kModels / "BoxTextured" / "glTF" / "BoxTextured.gltf");
  ASSERT_EQ(file.error, GltfError::None);
  const auto* bytes = std::get_if<application::ImageBytes>(&file.asset->images.at(0).source);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->bytes.size(), fs::file_size(kModels / "BoxTextured" / "glTF" / "CesiumLogoFlat.png"));

  // A remote image is no error, unlike a remote buffer: its URI is kept for the caller.
  const auto remote = read_json(R"(,"images":[{"uri":"https://example.com/a.png"}])");
  ASSERT_EQ(remote.error, GltfError::None);
  EXPECT_EQ(std::get<application::ImageUri>(remote.asset->images[0].source).uri, "https://example.com/a.png");
}

TEST_F(GltfFileTest, BrokenContainersAndDocumentsFail) {
  std::ifstream in(kModels / "Box" / "glTF-Binary" / "Box.glb", std::ios::binary);
  const std::string box((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(GltfReader::read(write("box.glb", box)).error, GltfError::None);
  // The cuts fall near the end of the file, at 30 inside the first chunk's content (12 bytes of
  // file header and 8 of chunk header come first), at 12 right after the file header, and at 5
  // within it.
  for (const std::size_t size : {box.size() - 1, box.size() - 9, std::size_t{30}, std::size_t{12}, std::size_t{5}}) {
    EXPECT_EQ(GltfReader::read(write("cut.glb", box.substr(0, size))).error, GltfError::InvalidGlb) << size;
  }
  // Nesting this deep could exhaust the stack of a recursive parser; it must come back as an error
  // instead of a crash.
  EXPECT_EQ(GltfReader::read(write("deep.gltf", std::string(100000, '[') + std::string(100000, ']'))).error,
            GltfError::InvalidJson);
  // An empty array is valid JSON, but a glTF document must be an object.
  EXPECT_EQ(GltfReader::read(write("array.gltf", "[]")).error, GltfError::InvalidJson);
  EXPECT_EQ(GltfReader::read(root_ / "absent.gltf").error, GltfError::FileNotReadable);
  // A directory exists but is not a readable file, so it gets the same error as an absent path.
  EXPECT_EQ(GltfReader::read(root_).error, GltfError::FileNotReadable);
}

}  // namespace
}  // namespace velmora
