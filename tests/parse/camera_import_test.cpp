// Cameras whose values glTF forbids (a near plane at or behind the eye, a
// field of view outside (0, pi), a far plane not beyond the near one, an
// aspect ratio or magnification of 0, a number too large for a float): the
// import takes each to the nearest valid projection and says so once, the
// rest of the file loads, and the matrices drawn with it have finite inverses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/mat4x4.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "application/scene/camera_projection.hpp"
#include "application/scene/camera_system.hpp"
#include "foundation/user_input.hpp"
#include "parse/asset_loader_fixture.hpp"
#include "support/gltf_box.hpp"
#include "support/gltf_camera_projection.hpp"
#include "support/projection_checks.hpp"
#include "support/scene_gpu_fixture.hpp"

namespace velmora {
namespace {

using application::CameraProjection;
using application::kMaxFieldOfView;
using application::kMinFieldOfView;
using foundation::OrthographicProjection;
using foundation::PerspectiveProjection;

constexpr double kPi = 3.141592653589793;
const char* const kCameraFields[] = {"yfov", "znear", "zfar", "aspectRatio", "xmag", "ymag"};

struct ForbiddenCamera {
  const char* label;
  Json camera;                      // the glTF camera, its name included when it has one
  std::vector<std::string> fields;  // the ones the message names
  CameraProjection expected;
  const char* said = nullptr;  // a piece of the line after the forbidden fields, or nullptr for none
};

void PrintTo(const ForbiddenCamera& c, std::ostream* os) { *os << c.label; }

Json perspective(Json values) { return {{"type", "perspective"}, {"perspective", values}}; }
Json orthographic(Json values) { return {{"type", "orthographic"}, {"orthographic", values}}; }
Json named(Json camera, const char* name) {
  camera["name"] = name;
  return camera;
}

const std::vector<ForbiddenCamera>& forbidden_cameras() {
  static const std::vector<ForbiddenCamera> cases = {
      {"ZnearZero",
       perspective({{"yfov", 0.8}, {"znear", 0}, {"zfar", 100}}),
       {"znear"},
       PerspectiveProjection{0.8f, 1.0f, 0.01f, 100.0f}},
      {"ZnearNegative",
       named(perspective({{"yfov", 0.8}, {"znear", -1}}), "Behind"),
       {"znear"},
       PerspectiveProjection{0.8f, 1.0f, 0.1f, 1000.0f},
       "; has no zfar (an infinite projection): drawn with zfar 1000"},
      {"YfovZero",
       perspective({{"yfov", 0}, {"znear", 0.1}, {"zfar", 100}}),
       {"yfov"},
       PerspectiveProjection{kMinFieldOfView, 1.0f, 0.1f, 100.0f}},
      {"YfovPi",
       perspective({{"yfov", kPi}, {"znear", 0.1}, {"zfar", 100}}),
       {"yfov"},
       PerspectiveProjection{kMaxFieldOfView, 1.0f, 0.1f, 100.0f}},
      {"YfovBeyondPi",
       perspective({{"yfov", 4}, {"znear", 0.1}, {"zfar", 100}}),
       {"yfov"},
       PerspectiveProjection{kMaxFieldOfView, 1.0f, 0.1f, 100.0f}},
      {"ZfarEqualsZnear",
       perspective({{"yfov", 0.8}, {"znear", 0.5}, {"zfar", 0.5}}),
       {"zfar"},
       PerspectiveProjection{0.8f, 1.0f, 0.5f, 5000.0f}},
      // Below the near plane in the file, though both round to one float.
      {"ZfarJustBelowZnear",
       perspective({{"yfov", 0.8}, {"znear", 0.25000001}, {"zfar", 0.25}}),
       {"zfar"},
       PerspectiveProjection{0.8f, 1.0f, 0.25f, 2500.0f}},
      {"ZfarBelowZnear",
       perspective({{"yfov", 0.8}, {"znear", 2}, {"zfar", 1}}),
       {"zfar"},
       PerspectiveProjection{0.8f, 1.0f, 2.0f, 20000.0f}},
      {"AspectRatioZero",
       perspective({{"yfov", 0.8}, {"aspectRatio", 0}, {"znear", 0.1}}),
       {"aspectRatio"},
       PerspectiveProjection{0.8f, 1.0f, 0.1f, 1000.0f},
       "; has no zfar (an infinite projection): drawn with zfar 1000"},
      // JSON has no infinity; a number beyond float's range is the way a file carries one.
      {"ZfarOverflowsFloat",
       perspective({{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 1e39}}),
       {"zfar"},
       PerspectiveProjection{0.8f, 1.0f, 0.1f, 1000.0f}},
      {"ZnearOverflowsFloat",
       perspective({{"yfov", 0.8}, {"znear", 1e39}, {"zfar", 100}}),
       {"znear"},
       PerspectiveProjection{0.8f, 1.0f, 0.01f, 100.0f}},
      {"YfovOverflowsFloat",
       perspective({{"yfov", -1e39}, {"znear", 0.1}, {"zfar", 100}}),
       {"yfov"},
       PerspectiveProjection{kMinFieldOfView, 1.0f, 0.1f, 100.0f}},
      {"AllAtOnce",
       named(perspective({{"yfov", 0}, {"aspectRatio", -1}, {"znear", 0}, {"zfar", 0}}), "Broken Lens"),
       {"yfov", "aspectRatio", "znear", "zfar"},  // a far plane at 0 reads as absent
       PerspectiveProjection{kMinFieldOfView, 1.0f, 0.1f, 1000.0f}},
      {"XmagZero",
       orthographic({{"xmag", 0}, {"ymag", -1.5}, {"znear", 0}, {"zfar", 10}}),
       {"xmag"},
       OrthographicProjection{-1.5f, 1.5f, 1.5f, -1.5f, 0.0f, 10.0f}},
      {"YmagZero",
       named(orthographic({{"xmag", 2}, {"ymag", 0}, {"znear", 0}, {"zfar", 10}}), "Flat"),
       {"ymag"},
       OrthographicProjection{-2.0f, 2.0f, -2.0f, 2.0f, 0.0f, 10.0f}},
      {"BothMagnificationsZero",
       orthographic({{"xmag", 0}, {"ymag", 0}, {"znear", 0}, {"zfar", 10}}),
       {"xmag", "ymag"},
       OrthographicProjection{-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 10.0f}},
      {"XmagOverflowsFloat",
       orthographic({{"xmag", -1e39}, {"ymag", 1}, {"znear", 0}, {"zfar", 10}}),
       {"xmag"},
       OrthographicProjection{-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 10.0f}},
      {"OrthographicZnearNegative",
       orthographic({{"xmag", 2}, {"ymag", 1}, {"znear", -1}, {"zfar", 10}}),
       {"znear"},
       OrthographicProjection{-2.0f, 2.0f, -1.0f, 1.0f, 0.0f, 10.0f}},
      // Behind the eye in the file, though it rounds to 0.
      {"OrthographicZnearJustBelowZero",
       orthographic({{"xmag", 2}, {"ymag", 1}, {"znear", -1e-50}, {"zfar", 10}}),
       {"znear"},
       OrthographicProjection{-2.0f, 2.0f, -1.0f, 1.0f, 0.0f, 10.0f}},
      {"OrthographicZfarEqualsZnear",
       orthographic({{"xmag", 2}, {"ymag", 1}, {"znear", 3}, {"zfar", 3}}),
       {"zfar"},
       OrthographicProjection{-2.0f, 2.0f, -1.0f, 1.0f, 3.0f, 1003.0f}},
  };
  return cases;
}

// A valid camera first, so that the case is camera 1; two nodes show the
// case's camera and a third draws a box.
Json file_with(const Json& camera, const testing::GltfBox& box) {
  return {{"cameras", {perspective({{"yfov", 0.7}, {"znear", 0.05}, {"zfar", 50}}), camera}},
          {"nodes", {{{"camera", 1}}, {{"camera", 1}, {"translation", {0, 1, 4}}}, {{"camera", 0}}, {{"mesh", 0}}}},
          {"meshes", {{{"primitives", {box.primitive}}}}},
          {"accessors", box.accessors},
          {"bufferViews", box.buffer_views}};
}

std::vector<std::string> lines_naming_cameras(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Camera ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

// What glTF allows, and what the projection builder takes as it is.
void expect_valid(const CameraProjection& projection) {
  if (const auto* p = std::get_if<PerspectiveProjection>(&projection)) {
    EXPECT_TRUE(p->fovy > 0.0f && p->fovy < static_cast<float>(kPi)) << p->fovy;
    EXPECT_TRUE(std::isfinite(p->aspect_ratio) && p->aspect_ratio > 0.0f) << p->aspect_ratio;
    EXPECT_TRUE(std::isfinite(p->near) && p->near > 0.0f) << p->near;
    EXPECT_TRUE(std::isfinite(p->far) && p->far > p->near) << p->far;
  } else {
    const auto& o = std::get<OrthographicProjection>(projection);
    EXPECT_TRUE(std::isfinite(o.right) && o.right != 0.0f && o.left == -o.right) << o.left << " " << o.right;
    EXPECT_TRUE(std::isfinite(o.top) && o.top != 0.0f && o.bottom == -o.top) << o.bottom << " " << o.top;
    EXPECT_TRUE(std::isfinite(o.near) && o.near >= 0.0f) << o.near;
    EXPECT_TRUE(std::isfinite(o.far) && o.far > o.near) << o.far;
  }
}

void expect_same(const CameraProjection& actual, const CameraProjection& expected) {
  ASSERT_EQ(actual.index(), expected.index());
  if (const auto* e = std::get_if<PerspectiveProjection>(&expected)) {
    const auto& a = std::get<PerspectiveProjection>(actual);
    EXPECT_EQ(a.fovy, e->fovy);
    EXPECT_EQ(a.aspect_ratio, e->aspect_ratio);
    EXPECT_FLOAT_EQ(a.near, e->near);
    EXPECT_FLOAT_EQ(a.far, e->far);
  } else {
    const auto& e_o = std::get<OrthographicProjection>(expected);
    const auto& a = std::get<OrthographicProjection>(actual);
    EXPECT_EQ(a.left, e_o.left);
    EXPECT_EQ(a.right, e_o.right);
    EXPECT_EQ(a.bottom, e_o.bottom);
    EXPECT_EQ(a.top, e_o.top);
    EXPECT_EQ(a.near, e_o.near);
    EXPECT_EQ(a.far, e_o.far);
  }
}

class ForbiddenCameraImportTest : public AssetLoaderTest, public ::testing::WithParamInterface<ForbiddenCamera> {};

TEST_P(ForbiddenCameraImportTest, TakesTheNearestValidProjectionSaysSoOnceAndLoadsTheRest) {
  const ForbiddenCamera& c = GetParam();
  const testing::GltfBox box = testing::gltf_box(false);
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write(file_with(c.camera, box), box.bytes));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;

  // The rest of the file: every node, the valid camera as written, the box.
  EXPECT_EQ(repository_.node_components.size(), entity_offset + 4u);
  EXPECT_EQ(repository_.camera_components.size(), 3u);
  ASSERT_EQ(repository_.meshes.size(), 1u);
  EXPECT_EQ(repository_.meshes[0].surfaces.size(), 1u);
  expect_same(Repository::get_component(repository_.camera_components, entity_offset + 2).projection,
              PerspectiveProjection{0.7f, 1.0f, 0.05f, 50.0f});

  // One line for the camera, though two nodes show it, by its name or index, naming each forbidden field
  // once before what else it says.
  const std::vector<std::string> lines = lines_naming_cameras(output);
  ASSERT_EQ(lines.size(), 1u) << output;
  const std::string& line = lines[0];
  const std::string name = c.camera.contains("name") ? "\"" + c.camera["name"].get<std::string>() + "\"" : "1";
  EXPECT_EQ(line.rfind("Camera " + name + " holds values glTF forbids", 0), 0u) << line;
  const std::string forbidden = line.substr(0, line.find("; "));
  for (const char* field : kCameraFields) {
    const bool named_field = std::count(c.fields.begin(), c.fields.end(), field) > 0;
    EXPECT_EQ(occurrences(forbidden, std::string(field) + " "), named_field ? 1u : 0u) << field << " in " << line;
  }
  EXPECT_EQ(forbidden.size() == line.size(), c.said == nullptr) << line;
  if (c.said != nullptr) {
    EXPECT_NE(line.find(c.said), std::string::npos) << line;
  }

  for (const foundation::Entity e : {entity_offset, entity_offset + 1}) {
    SCOPED_TRACE(::testing::Message() << "entity " << e);
    const CameraProjection& projection = Repository::get_component(repository_.camera_components, e).projection;
    expect_same(projection, c.expected);
    expect_valid(projection);
    expect_same(application::drawn_projection(projection), projection);  // drawn as stored
    for (const float aspect : {0.5f, 1.0f, 2.0f}) {
      SCOPED_TRACE(::testing::Message() << "aspect " << aspect);
      testing::expect_usable_projection(application::projection_matrix(projection, aspect));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, ForbiddenCameraImportTest, ::testing::ValuesIn(forbidden_cameras()),
                         [](const ::testing::TestParamInfo<ForbiddenCamera>& param) {
                           return std::string(param.param.label);
                         });

// Values at the edges of what glTF allows: each is stored as the file gives
// it, as near as a float holds it (a perspective without zfar gets a far
// plane beyond its near one), the camera's line names what the engine draws
// otherwise, and the matrix built is glTF's own projection of those values,
// with depth taken to the engine's.
struct ValidCamera {
  const char* label;
  Json camera;
  CameraProjection stored;
  const char* said;  // a piece of the camera's line, or nullptr for none
};

void PrintTo(const ValidCamera& c, std::ostream* os) { *os << c.label; }

const ValidCamera kValidCameras[] = {
    {"WidestViewNearestNearDeepFar",
     perspective({{"yfov", 3.1415925}, {"aspectRatio", 0.001}, {"znear", 1e-6}, {"zfar", 1e30}}),
     PerspectiveProjection{3.1415925f, 0.001f, 1e-6f, 1e30f}, "is drawn with zfar 1000 (no deeper than 1e+09 times"},
    {"NarrowViewNoFarFarNear", perspective({{"yfov", 1e-6}, {"aspectRatio", 1e3}, {"znear", 1e6}}),
     PerspectiveProjection{1e-6f, 1e3f, 1e6f, 1e10f},
     "has no zfar (an infinite projection): drawn with zfar 10000000000, 10000 times its znear"},
    {"NoFarNearATenth", perspective({{"yfov", 0.8}, {"znear", 0.1}}), PerspectiveProjection{0.8f, 1.0f, 0.1f, 1000.0f},
     "has no zfar (an infinite projection): drawn with zfar 1000, the editor's default far plane"},
    {"NoFarNear500", perspective({{"yfov", 0.8}, {"znear", 500}}), PerspectiveProjection{0.8f, 1.0f, 500.0f, 5e6f},
     "has no zfar (an infinite projection): drawn with zfar 5000000, 10000 times its znear"},
    {"NoFarNear2000", perspective({{"yfov", 0.8}, {"znear", 2000}}), PerspectiveProjection{0.8f, 1.0f, 2000.0f, 2e7f},
     "has no zfar (an infinite projection): drawn with zfar 20000000, 10000 times its znear"},
    {"FarRatio1e8", perspective({{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 1e7}}),
     PerspectiveProjection{0.8f, 1.0f, 0.1f, 1e7f}, nullptr},
    {"FarRatio1e9", perspective({{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 1e8}}),
     PerspectiveProjection{0.8f, 1.0f, 0.1f, 1e8f}, nullptr},
    {"FarRatio1e11", perspective({{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 1e10}}),
     PerspectiveProjection{0.8f, 1.0f, 0.1f, 1e10f}, "is drawn with zfar 100000000 (no deeper than 1e+09 times"},
    {"PlanesBarelyApart", perspective({{"yfov", 1.2}, {"znear", 0.25}, {"zfar", 0.2500001}}),
     PerspectiveProjection{1.2f, 1.0f, 0.25f, 0.2500001f}, "is drawn with zfar 0.250025"},
    // Apart in the file, one float apart as stored (the next float beyond the
    // near plane), and drawn as the planes above.
    {"PlanesRoundTogether", perspective({{"yfov", 1.2}, {"znear", 0.25}, {"zfar", 0.25000001}}),
     PerspectiveProjection{1.2f, 1.0f, 0.25f, 0.25000003f}, "is drawn with zfar 0.250025"},
    // Near the eye, where the planes are moved apart by a gap large against
    // their distance, so that float's depth between them keeps to 1e-4.
    {"OrthographicPlanesRoundTogether",
     orthographic({{"xmag", 2}, {"ymag", 1}, {"znear", 1e-7}, {"zfar", 1.00000001e-7}}),
     OrthographicProjection{-2.0f, 2.0f, -1.0f, 1.0f, 1e-7f, 1.0000001e-7f}, "is drawn with zfar 1.01e-07"},
    // Below pi, as glTF asks, but nearer to it than float's pi.
    {"YfovRoundsToPi", perspective({{"yfov", 3.1415926535}, {"znear", 0.1}, {"zfar", 100}}),
     PerspectiveProjection{kMaxFieldOfView, 1.0f, 0.1f, 100.0f},
     "has yfov 3.1415926535, which glTF allows but a float cannot hold below pi: drawn with yfov 3.1415925, the "
     "largest float below pi"},
    {"OrthographicNearAtTheEyeMirrored", orthographic({{"xmag", -3}, {"ymag", 0.5}, {"znear", 0}, {"zfar", 0.001}}),
     OrthographicProjection{3.0f, -3.0f, -0.5f, 0.5f, 0.0f, 0.001f}, nullptr},
    {"OrthographicTinyAndHuge", orthographic({{"xmag", 1e-6}, {"ymag", -1e6}, {"znear", 5}, {"zfar", 3e38}}),
     OrthographicProjection{-1e-6f, 1e-6f, 1e6f, -1e6f, 5.0f, 3e38f}, "is drawn with zfar 1000000000000"},
};

// The file's numbers with the field of view as a float holds it, one below
// pi that rounds to pi as the largest float below it.
Json with_float_field_of_view(Json camera) {
  if (camera["type"] != "perspective") return camera;
  Json& yfov = camera["perspective"]["yfov"];
  const float held = yfov.get<float>();
  yfov = held == static_cast<float>(kPi) ? std::nextafter(held, 0.0f) : held;
  return camera;
}

// The engine's depth where glTF's projection puts a point at `gltf_depth`
// (-1 at the near plane, 1 at the far one): a perspective's from 1 at the
// near plane to 0 at the far one, an orthographic's from 0 to 1.
double engine_depth(bool perspective, double gltf_depth) {
  const double from_near = (1.0 + gltf_depth) / 2.0;
  return perspective ? 1.0 - from_near : from_near;
}

class ValidCameraImportTest : public AssetLoaderTest, public ::testing::WithParamInterface<ValidCamera> {};

TEST_P(ValidCameraImportTest, IsStoredAsWrittenAndBuiltAsGltfProjectsIt) {
  const ValidCamera& c = GetParam();
  const auto entity = static_cast<foundation::Entity>(repository_.node_components.size());
  const std::string output = load(write({{"cameras", {c.camera}}, {"nodes", {{{"camera", 0}}}}}));
  ASSERT_EQ(output.find("Failed"), std::string::npos) << output;
  const std::vector<std::string> lines = lines_naming_cameras(output);
  if (c.said == nullptr) {
    EXPECT_TRUE(lines.empty()) << output;
  } else {
    ASSERT_EQ(lines.size(), 1u) << output;
    EXPECT_EQ(lines[0].rfind("Camera 0 ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("forbids"), std::string::npos) << lines[0];
  }
  const CameraProjection& projection = Repository::get_component(repository_.camera_components, entity).projection;
  expect_same(projection, c.stored);
  expect_valid(projection);

  // The matrix puts every point where glTF's projection puts it on the
  // screen, and its depth where glTF's depth, taken to the engine's, lies;
  // where the engine draws another far plane, the near and drawn far planes
  // take the engine's depths of glTF's near and far.
  const bool perspective = std::holds_alternative<PerspectiveProjection>(projection);
  const double near = application::projection_near(projection), far = application::projection_far(projection);
  EXPECT_EQ(near, std::visit([](const auto& p) { return static_cast<double>(p.near); }, c.stored));
  const Json& values = c.camera[c.camera["type"].get<std::string>()];
  const bool far_as_given = values.contains("zfar") && far == values["zfar"].get<float>();
  for (const float aspect : {0.75f, 1.6f}) {
    const glm::mat4 built = application::projection_matrix(projection, aspect);
    testing::expect_usable_projection(built);
    // From the file's numbers, the field of view as the camera holds it: near
    // pi its rounding alone moves the view's edges by a percent.
    const glm::dmat4 gltf = testing::gltf_camera_projection(with_float_field_of_view(c.camera), aspect);
    for (const double along : {0.0, 0.5, 1.0}) {
      SCOPED_TRACE(::testing::Message() << "aspect " << aspect << ", " << along << " of the way to the far plane");
      const double depth = near + (far - near) * along;
      // Half-way to the view's right edge and a third of the way down.
      const glm::dvec4 point = perspective
                                   ? glm::dvec4(0.5 / gltf[0][0] * depth, -0.3 / gltf[1][1] * depth, -depth, 1.0)
                                   : glm::dvec4(0.5 / gltf[0][0], -0.3 / gltf[1][1], -depth, 1.0);
      const glm::dvec4 expected = gltf * point, actual = glm::dmat4(built) * point;
      EXPECT_NEAR(actual.x / actual.w, expected.x / expected.w, 1e-5);
      EXPECT_NEAR(actual.y / actual.w, -expected.y / expected.w, 1e-5);  // y points down in Vulkan
      const double expected_depth =
          engine_depth(perspective, far_as_given ? expected.z / expected.w : 2.0 * along - 1.0);
      if (far_as_given || along != 0.5) {
        EXPECT_NEAR(actual.z / actual.w, expected_depth, 1e-4);
      }
    }
  }
  if (c.said == nullptr) expect_same(application::drawn_projection(projection), projection);
}

INSTANTIATE_TEST_SUITE_P(Cameras, ValidCameraImportTest, ::testing::ValuesIn(kValidCameras),
                         [](const ::testing::TestParamInfo<ValidCamera>& param) {
                           return std::string(param.param.label);
                         });

// The camera system, looking through each of the cases in turn, fills the
// per-frame record the passes read (the sky's directions, the froxel rays,
// the culling planes) with finite values.
class ForbiddenCameraFrameTest : public testing::SceneGpuFixture {
 protected:
  void release_systems() override { system_.cleanup(); }
  application::CameraSystem system_;
};

TEST_F(ForbiddenCameraFrameTest, EveryCaseGivesAFinitePerFrameRecord) {
  Json cameras = Json::array(), nodes = Json::array();
  for (const ForbiddenCamera& c : forbidden_cameras()) {
    nodes.push_back({{"camera", cameras.size()}, {"translation", {1, 2, 3}}});
    cameras.push_back(c.camera);
  }
  testing::TempFolder folder("velmora_camera_frame");
  const fs::path path = folder / "cameras.gltf";
  const Json document = {{"asset", {{"version", "2.0"}}}, {"cameras", cameras}, {"nodes", nodes}};
  std::ofstream(path) << document.dump();
  application::AssetLoader loader;
  loader.init(allocator_.get(), &repository_, &factory_);
  ::testing::internal::CaptureStdout();
  const auto entity_offset = static_cast<foundation::Entity>(repository_.node_components.size());
  loader.load_gltf(path);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(repository_.camera_components.size(), forbidden_cameras().size());

  system_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
  for (std::size_t i = 0; i < forbidden_cameras().size(); ++i) {
    SCOPED_TRACE(forbidden_cameras()[i].label);
    system_.set_active_camera(entity_offset + static_cast<foundation::Entity>(i));
    system_.update(0.0f, foundation::UserInput{}, 1.6f);
    ASSERT_EQ(system_.active_camera(), entity_offset + static_cast<foundation::Entity>(i));
    const foundation::PerFrameData& data = repository_.per_frame_data_buffers->data;
    testing::expect_usable_projection(data.proj);
    EXPECT_TRUE(testing::all_finite(data.inv_viewProj));
    testing::expect_inverse_undoes(glm::dmat4(data.proj) * glm::dmat4(data.view), data.inv_viewProj);
    for (const glm::vec4& plane : data.frustum) {
      for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(plane[k]));
    }
    EXPECT_TRUE(std::isfinite(data.znear) && std::isfinite(data.zfar) && data.zfar > data.znear)
        << data.znear << " " << data.zfar;
  }
  expect_no_validation_messages();
}

}  // namespace
}  // namespace velmora
