// CameraSystem: the active camera and "Camera Uniform Buffer".
#pragma once

#include <glm/mat4x4.hpp>
#include <optional>

#include "application/scene/base_system.hpp"
#include "foundation/entity.hpp"
#include "foundation/non_copyable.hpp"
#include "foundation/scene_components.hpp"

namespace velmora::application {

// Chooses the active camera every update (a camera the user set active while
// the editor mode stays as it was; else in editor mode the first camera, the
// "Editor Camera", otherwise the last one made), runs its controller, and
// fills the scene store's PerFrameData and "Camera Uniform Buffer".
//
// The main loop takes the view in the pose step, before the GUI, so that the
// editor's handles and picking use the camera this frame draws with, and
// uploads it later in `update`. A free-fly, first-person or orbit controller
// integrates input and time, so each update steps it once: `update` steps it
// only when no view was taken since the last upload, or when the active camera
// changed in between (the GUI's choice, an import's camera). A file camera's
// step only copies its node's world pose, so `update` takes it again: an edit
// the GUI made to the node or a parent of it shows in the same frame.
class CameraSystem : public BaseSystem, foundation::NonCopyable<CameraSystem> {
 public:
  // The active camera, its controller's step, its view and projection, and
  // PerFrameData; nothing reaches the GPU.
  void update_view(float delta_time, const foundation::UserInput& input, float aspect_ratio);
  // The view (again from the controller's state, so that edits of the camera's
  // fields or a file camera's node since update_view count), then the upload
  // to "Camera Uniform Buffer".
  void update(float delta_time, const foundation::UserInput& input, float aspect_ratio) override;
  // Clears the camera map and destroys the uniform buffer.
  void cleanup() override;

  // Reached by the editor. A camera set here stays active, in either mode,
  // until another is set or the editor mode is switched (F3).
  foundation::Entity active_camera() const { return active_camera_; }
  void set_active_camera(foundation::Entity entity);
  float aspect_ratio() const { return aspect_ratio_; }

 protected:
  void prepare() override;

 private:
  void choose_active_camera();
  void run_active_controller(float delta_time, const foundation::UserInput& input);
  // View and projection from the active camera's controller state, into the
  // component and PerFrameData.
  void take_matrices();
  void fill_per_frame_data(const glm::mat4& view, const glm::mat4& proj, float near, float far);
  // Copies PerFrameData into "Camera Uniform Buffer" through a fresh staging buffer.
  void upload_per_frame_data();

  // The user's choice and the editor mode it was made in.
  struct UserCamera {
    foundation::Entity entity;
    bool editor_mode;
  };

  foundation::Entity active_camera_ = 0;
  float aspect_ratio_ = 1.0f;
  std::optional<UserCamera> user_camera_;
  // The camera whose controller ran since the last upload.
  std::optional<foundation::Entity> viewed_camera_;
};

}  // namespace velmora::application
