// SceneManager: the component factory, the asset loader and the eight scene systems.
#pragma once

#include <filesystem>
#include <memory>

#include "application/scene/animation_system.hpp"
#include "application/import/asset_loader.hpp"
#include "application/scene/audio_system.hpp"
#include "application/scene/base_system.hpp"
#include "application/scene/camera_system.hpp"
#include "application/scene/ray_tracing_system.hpp"
#include "application/scene/component_factory.hpp"
#include "application/scene/light_system.hpp"
#include "application/scene/material_system.hpp"
#include "application/scene/mesh_system.hpp"
#include "application/scene/transform_system.hpp"
#include "foundation/entity.hpp"
#include "foundation/non_copyable.hpp"

namespace velmora::application {

// Owns the scene logic: the component factory, the asset loader and the scene
// systems. Builds the initial scene, runs a pending import and the systems'
// updates once per iteration, and the systems' cleanup at shutdown.
class SceneManager : foundation::NonCopyable<SceneManager> {
 public:
  SceneManager();
  ~SceneManager();

  // Root, default lights or the pending initial scene, the "Editor Camera",
  // then the systems, each initialised right after it is made.
  void init(foundation::IGpu* gpu, graphics::ResourceAllocator* resource_allocator,
            foundation::Repository* repository, foundation::FrameProvider* frame_provider);
  // One iteration's scene work with nothing between its halves: the pose, then
  // the systems.
  void update(float delta_time, const foundation::UserInput& input, float aspect_ratio);
  // This frame's pose: the animation, then the world transforms, parent caches
  // and bounds of what it moved, then the active camera's controller, view and
  // projection. The main loop runs it before the GUI, so that the editor shows
  // and edits the pose that the frame draws, through the camera it draws with.
  void update_pose(float delta_time, const foundation::UserInput& input, float aspect_ratio);
  // The pending import first, so that every system sees its result at once;
  // then material, camera (the upload of the view), light, transform, mesh,
  // audio and ray tracing.
  void update_systems(float delta_time, const foundation::UserInput& input, float aspect_ratio);
  void cleanup();

  // The import runs at the next update; a later request in the same iteration replaces it.
  void set_pending_scene_path(const std::filesystem::path& path) { pending_scene_path_ = path; }
  const std::filesystem::path& pending_scene_path() const { return pending_scene_path_; }

  ComponentFactory& component_factory() { return *component_factory_; }
  MaterialSystem& material_system() { return *material_system_; }
  CameraSystem& camera_system() { return *camera_system_; }
  TransformSystem& transform_system() { return *transform_system_; }
  AnimationSystem& animation_system() { return *animation_system_; }
  AudioSystem& audio_system() { return *audio_system_; }
  const RayTracingSystem& ray_tracing_system() const { return *ray_tracing_system_; }
  foundation::Entity root_entity() const { return root_entity_; }

 private:
  void create_default_lights();
  void create_editor_camera();
  void create_systems(foundation::FrameProvider* frame_provider);

  foundation::IGpu* gpu_ = nullptr;
  graphics::ResourceAllocator* resource_allocator_ = nullptr;
  foundation::Repository* repository_ = nullptr;
  std::unique_ptr<AssetLoader> asset_loader_;
  std::unique_ptr<ComponentFactory> component_factory_;
  std::unique_ptr<MaterialSystem> material_system_;
  std::unique_ptr<LightSystem> light_system_;
  std::unique_ptr<CameraSystem> camera_system_;
  std::unique_ptr<TransformSystem> transform_system_;
  std::unique_ptr<AnimationSystem> animation_system_;
  std::unique_ptr<MeshSystem> mesh_system_;
  std::unique_ptr<AudioSystem> audio_system_;
  std::unique_ptr<RayTracingSystem> ray_tracing_system_;
  foundation::Entity root_entity_ = 0;
  std::filesystem::path pending_scene_path_;
};

}  // namespace velmora::application
