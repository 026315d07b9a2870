#include "application/scene/camera_system.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <utility>

#include "application/scene/camera_projection.hpp"
#include "application/scene/component_factory.hpp"
#include "foundation/frame_provider.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/resource_allocator.hpp"
#include "support/gpu_fixture.hpp"
#include "support/uniform_read_back.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

// Root, the editor camera (1) and, when asked, a scene camera (2).
class CameraSystemTest : public testing::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    allocator_ = std::make_unique<graphics::ResourceAllocator>(&gpu_);
    ::testing::internal::CaptureStdout();
    factory_.create_entity("root", glm::vec3(0), glm::identity<glm::quat>(), 1.0f);
    editor_ = factory_.create_entity("Editor Camera", glm::vec3(0), glm::identity<glm::quat>(), 1.0f).first;
    CameraComponent camera;
    camera.projection = PerspectiveProjection{1.2217300f, 1.0f, 0.1f, 1000.0f};
    camera.controller = FreeFlyCamera{};
    repository_.camera_components.emplace(editor_, camera);
    ::testing::internal::GetCapturedStdout();
  }

  Entity add_scene_camera() {
    ::testing::internal::CaptureStdout();
    const Entity e = factory_.create_entity("cam", glm::vec3(0, 0, 5), glm::identity<glm::quat>(), 1.0f).first;
    ::testing::internal::GetCapturedStdout();
    return factory_.add_camera_component(glm::vec3(0), glm::identity<glm::quat>(), e,
                                         OrthographicProjection{-1, 1, -1, 1, 0.5f, 10.0f});
  }

  void release() override {
    system_.cleanup();
    allocator_->cleanup();
  }

  void init() { system_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_); }
  void update(float aspect = 1.0f) { system_.update(0.0f, UserInput{}, aspect); }
  const PerFrameData& data() { return repository_.per_frame_data_buffers->data; }

  std::vector<uint8_t> uniform_bytes() { return testing::uniform_bytes(gpu_, *repository_.per_frame_data_buffers); }

  uint64_t frame_number_ = 0;
  FrameProvider frame_provider_{&frame_number_};
  std::unique_ptr<graphics::ResourceAllocator> allocator_;
  Repository repository_;
  ComponentFactory factory_{&repository_};
  CameraSystem system_;
  Entity editor_ = 0;
};

TEST_F(CameraSystemTest, ActiveCameraIsTheFirstInEditorModeAndTheLastOtherwise) {
  add_scene_camera();
  init();
  EXPECT_EQ(system_.active_camera(), editor_);  // prepare takes the first

  update();
  EXPECT_EQ(system_.active_camera(), 2u);
  repository_.free_camera_mode = true;
  update();
  EXPECT_EQ(system_.active_camera(), editor_);
  repository_.free_camera_mode = false;
  update();
  EXPECT_EQ(system_.active_camera(), 2u);
}

TEST_F(CameraSystemTest, ACameraSetActiveStaysUntilAnotherIsSetOrTheModeSwitches) {
  add_scene_camera();
  init();
  repository_.free_camera_mode = true;
  system_.set_active_camera(2);
  for (int i = 0; i < 3; ++i) {
    update();
    EXPECT_EQ(system_.active_camera(), 2u) << "editor-mode update " << i;
  }
  system_.set_active_camera(editor_);
  update();
  EXPECT_EQ(system_.active_camera(), editor_);

  system_.set_active_camera(2);
  repository_.free_camera_mode = false;  // F3: the mode's rule again
  update();
  EXPECT_EQ(system_.active_camera(), 2u);
  repository_.free_camera_mode = true;
  update();
  EXPECT_EQ(system_.active_camera(), editor_);

  // Outside editor mode too; an entity without a camera falls back to the rule.
  repository_.free_camera_mode = false;
  system_.set_active_camera(editor_);
  update();
  EXPECT_EQ(system_.active_camera(), editor_);
  system_.set_active_camera(0);
  update();
  EXPECT_EQ(system_.active_camera(), 2u);
}

TEST_F(CameraSystemTest, WithoutSceneCamerasTheEditorCameraServesBothModes) {
  init();
  update();
  EXPECT_EQ(system_.active_camera(), editor_);
  repository_.free_camera_mode = true;
  update();
  EXPECT_EQ(system_.active_camera(), editor_);
}

TEST_F(CameraSystemTest, FillsPerFrameDataFromTheActiveCamera) {
  init();
  update(1.6f);
  const CameraComponent& camera = Repository::get_component(repository_.camera_components, editor_);
  const glm::mat4 proj = projection_matrix(camera.projection, 1.6f);
  EXPECT_EQ(system_.aspect_ratio(), 1.6f);
  EXPECT_EQ(camera.projection_matrix, proj);
  EXPECT_EQ(camera.view_matrix, std::get<FreeFlyCamera>(camera.controller).get_view_matrix());
  EXPECT_EQ(data().view, camera.view_matrix);
  EXPECT_EQ(data().proj, proj);
  // The inverses take the frustum's corners back to the world, from view space
  // and from clip space (Vulkan's y down the screen, depth 1 at the near plane
  // and 0 at the far one). The corners come from the camera's own numbers: at
  // (7, 1.8, -7) looking at the origin with +y up, 70 degrees high, aspect 1.6.
  const glm::dvec3 eye(7.0, 1.8, -7.0);
  const glm::dvec3 forward = glm::normalize(-eye);
  const glm::dvec3 right = glm::normalize(glm::cross(forward, glm::dvec3(0.0, 1.0, 0.0)));
  const glm::dvec3 up = glm::cross(right, forward);
  const double tan_half = std::tan(0.5 * 1.2217300), aspect = 1.6;
  for (const auto& [depth, distance] : {std::pair{1.0, 0.1}, std::pair{0.0, 1000.0}}) {
    for (const double sx : {-1.0, 1.0}) {
      for (const double sy : {-1.0, 1.0}) {
        const glm::dvec3 in_view(sx * distance * tan_half * aspect, -sy * distance * tan_half, -distance);
        const glm::dvec3 corner = eye + in_view.x * right + in_view.y * up + distance * forward;
        const glm::vec4 from_view = data().inv_view * glm::vec4(glm::vec3(in_view), 1.0f);
        const glm::vec4 from_clip = data().inv_viewProj * glm::vec4(sx, sy, depth, 1.0f);
        const double tolerance = 1e-5 * distance + 1e-6;
        for (int i = 0; i < 3; ++i) {
          const std::string at = "corner (" + std::to_string(sx) + ", " + std::to_string(sy) + ") at " +
                                 std::to_string(distance) + " m, axis " + std::to_string(i);
          EXPECT_NEAR(from_view[i] / from_view.w, corner[i], tolerance) << "inv_view, " << at;
          EXPECT_NEAR(from_clip[i] / from_clip.w, corner[i], tolerance) << "inv_viewProj, " << at;
        }
      }
    }
  }
  EXPECT_EQ(data().P00, proj[0][0]);
  EXPECT_EQ(data().P11, proj[1][1]);
  EXPECT_LT(data().P11, 0.0f);
  EXPECT_EQ(data().cull_view, camera.view_matrix);
  EXPECT_EQ(data().cull_proj, proj);
  EXPECT_EQ(data().znear, 0.1f);
  EXPECT_EQ(data().zfar, 1000.0f);
  const auto planes = frustum_planes(proj);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(data().frustum[i], planes[i]);
  // The controller moved the camera's transform.
  EXPECT_EQ(Repository::get_component(repository_.transform_components, editor_).position,
            glm::vec3(7.0f, 1.8f, -7.0f));
}

TEST_F(CameraSystemTest, FrozenCullingKeepsTheCullingFields) {
  add_scene_camera();
  init();
  update();  // scene camera: orthographic, near 0.5
  repository_.per_frame_data_buffers->freeze_frustum_cull = true;
  const PerFrameData frozen = data();
  repository_.free_camera_mode = true;
  update(2.0f);  // editor camera now
  EXPECT_EQ(data().cull_view, frozen.cull_view);
  EXPECT_EQ(data().cull_proj, frozen.cull_proj);
  EXPECT_EQ(data().znear, 0.5f);
  EXPECT_EQ(data().zfar, 10.0f);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(data().frustum[i], frozen.frustum[i]);
  EXPECT_NE(data().proj, frozen.proj);
  EXPECT_NE(data().view, frozen.view);

  repository_.per_frame_data_buffers->freeze_frustum_cull = false;
  update(2.0f);
  EXPECT_EQ(data().cull_proj, data().proj);
  EXPECT_EQ(data().znear, 0.1f);
}

// Duck's camera: a child of a node scaled by 0.01 (here also moved and turned),
// 400 units out in its parent's space. The view is that of the camera's world
// placement, worked out with matrices: the eye lands 4 units from the parent.
TEST_F(CameraSystemTest, ASceneCameraUnderAParentSeesFromItsWorldPlacement) {
  ::testing::internal::CaptureStdout();
  const glm::quat turn = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  const Entity parent = factory_.create_entity("scaled", glm::vec3(1, 2, 3), turn, 0.01f).first;
  const glm::quat tilt = glm::angleAxis(glm::radians(-30.0f), glm::vec3(1, 0, 0));
  const Entity e = factory_.create_entity("cam", glm::vec3(400, 0, 0), tilt, 1.0f).first;
  factory_.link_entity_to_parent(parent, 0);
  factory_.link_entity_to_parent(e, parent);
  ::testing::internal::GetCapturedStdout();
  factory_.add_camera_component(glm::vec3(400, 0, 0), tilt, e, PerspectiveProjection{1.0f, 1.0f, 0.1f, 100.0f});
  init();
  update();
  ASSERT_EQ(system_.active_camera(), e);

  const auto trs = [](glm::vec3 t, glm::quat r, float s) {
    return glm::translate(glm::mat4(1.0f), t) * glm::mat4_cast(r) * glm::scale(glm::mat4(1.0f), glm::vec3(s));
  };
  const glm::mat4 world = trs(glm::vec3(1, 2, 3), turn, 0.01f) * trs(glm::vec3(400, 0, 0), tilt, 1.0f);
  const glm::vec3 eye(world[3]);
  EXPECT_NEAR(glm::distance(eye, glm::vec3(1, 2, 3)), 4.0f, 1e-4f);
  // The view keeps the rotation and drops the scale: columns normalised.
  glm::mat4 placement(1.0f);
  for (int c = 0; c < 3; ++c) placement[c] = glm::vec4(glm::normalize(glm::vec3(world[c])), 0.0f);
  placement[3] = glm::vec4(eye, 1.0f);
  const glm::mat4 expected = glm::inverse(placement);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(data().view[c][r], expected[c][r], 1e-4f) << c << "," << r;
  }
  // The entity keeps its local transform.
  EXPECT_EQ(Repository::get_component(repository_.transform_components, e).position, glm::vec3(400, 0, 0));
}

TEST_F(CameraSystemTest, ActiveCameraWithoutTransformIsReported) {
  init();
  repository_.transform_components.clear();
  EXPECT_THROW(update(), std::runtime_error);
}

TEST_F(CameraSystemTest, PrepareMakesTheUniformBuffer) {
  init();
  const auto& buffer = repository_.per_frame_data_buffers->uniform_buffer;
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->name, "Camera Uniform Buffer");
  EXPECT_EQ(buffer->buffer_template.size, 496u);
  EXPECT_EQ(buffer->buffer_template.usage & (VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT),
            VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  EXPECT_EQ(buffer->buffer_template.required_flags,
            VkMemoryPropertyFlags{VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT});
}

TEST_F(CameraSystemTest, UniformBufferHoldsThePerFrameDataAfterEachUpdate) {
  add_scene_camera();
  init();
  update(1.25f);
  std::vector<uint8_t> bytes = uniform_bytes();
  EXPECT_EQ(std::memcmp(bytes.data(), &data(), sizeof(PerFrameData)), 0);

  repository_.free_camera_mode = true;  // another camera, other bytes
  update(1.25f);
  bytes = uniform_bytes();
  EXPECT_EQ(std::memcmp(bytes.data(), &data(), sizeof(PerFrameData)), 0);
}

// The view taken before the GUI and the upload after it make one step of the
// controller; the upload takes a view of its own when none was taken since the
// last one, or when the active camera changed in between. A file camera's view
// is taken again for the upload, from where its node is by then.
TEST_F(CameraSystemTest, AViewTakenBeforeTheUploadStepsTheControllerOnce) {
  const Entity scene_camera = add_scene_camera();
  init();
  repository_.free_camera_mode = true;
  // Unturned, at its speed limit along x with D held: 0.2 along x per step.
  auto& camera = std::get<FreeFlyCamera>(Repository::get_component(repository_.camera_components, editor_).controller);
  camera.position = glm::vec3(0.0f);
  camera.orientation = glm::identity<glm::quat>();
  camera.max_speed = 2.0f;
  camera.velocity = glm::vec3(2.0f, 0.0f, 0.0f);
  UserInput input;
  input.D = true;
  const auto uploaded_eye = [this] {
    return glm::vec3(testing::uploaded_per_frame_data(gpu_, *repository_.per_frame_data_buffers).inv_view[3]);
  };

  system_.update_view(0.1f, input, 1.0f);
  EXPECT_NEAR(camera.position.x, 0.2f, 1e-6f);
  system_.update(0.1f, input, 1.0f);
  EXPECT_NEAR(camera.position.x, 0.2f, 1e-6f) << "the upload must not step the controller again";
  EXPECT_NEAR(uploaded_eye().x, 0.2f, 1e-6f);

  system_.update(0.1f, input, 1.0f);  // alone, as before
  EXPECT_NEAR(camera.position.x, 0.4f, 1e-6f);
  EXPECT_NEAR(uploaded_eye().x, 0.4f, 1e-6f);

  // The editor picks the scene camera after the view was taken.
  system_.update_view(0.1f, input, 1.0f);
  system_.set_active_camera(scene_camera);
  system_.update(0.1f, input, 1.0f);
  EXPECT_NEAR(camera.position.x, 0.6f, 1e-6f);
  const glm::vec3 eye = uploaded_eye();
  EXPECT_NEAR(eye.z, 5.0f, 1e-6f) << "the upload should look through the camera chosen since";
  EXPECT_EQ(data().znear, 0.5f);

  // The GUI moves the file camera's node after the view was taken.
  system_.update_view(0.1f, input, 1.0f);
  Repository::get_component(repository_.transform_components, scene_camera).position.z = 6.0f;
  system_.update(0.1f, input, 1.0f);
  EXPECT_NEAR(uploaded_eye().z, 6.0f, 1e-6f) << "the upload should see from where the node is now";
  EXPECT_NEAR(camera.position.x, 0.6f, 1e-6f) << "the free-fly camera is not active";
}

TEST_F(CameraSystemTest, CleanupClearsTheCameraMap) {
  init();
  system_.cleanup();
  EXPECT_TRUE(repository_.camera_components.empty());
}

}  // namespace
}  // namespace velmora::application
