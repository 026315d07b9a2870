// The scene manager: start-up of the scene, the per-update order of the systems and the import.
#include "application/engine/scene_manager.hpp"

#include <glm/gtc/quaternion.hpp>

#include "foundation/default_sun.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/resource_allocator.hpp"

namespace velmora::application {

using namespace foundation;

SceneManager::SceneManager() = default;

// Destroys the systems in reverse member order, then the factory.
SceneManager::~SceneManager() = default;

void SceneManager::init(IGpu* gpu, graphics::ResourceAllocator* resource_allocator, Repository* repository,
                        FrameProvider* frame_provider) {
  gpu_ = gpu;
  resource_allocator_ = resource_allocator;
  repository_ = repository;
  asset_loader_ = std::make_unique<AssetLoader>();
  component_factory_ = std::make_unique<ComponentFactory>(repository_);
  asset_loader_->init(resource_allocator_, repository_, component_factory_.get());

  auto [root, root_node] = component_factory_->create_entity("", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
  root_node.name = "root";
  root_entity_ = root;

  const std::string& initial_scene = EngineConfig::get().initialScene;
  if (!initial_scene.empty()) {
    // Imported by the first update; no default lights then, even if the import fails.
    pending_scene_path_ = std::filesystem::current_path() / "../../assets" / initial_scene;
  } else {
    create_default_lights();
  }
  create_editor_camera();
  create_systems(frame_provider);
}

void SceneManager::create_default_lights() {
  component_factory_->create_directional_light(kDefaultSunColor, kDefaultSunIlluminance, kDefaultSunTravel);
  component_factory_->create_point_light(glm::vec3(1.0f), 5.0f, glm::vec3(0.0f, 6.0f, 0.0f), 100.0f);
}

void SceneManager::create_editor_camera() {
  const Entity entity =
      component_factory_->create_entity("Editor Camera", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f).first;
  component_factory_->link_entity_to_parent(entity, root_entity_);

  FreeFlyCamera controller;
  controller.position = glm::vec3(7.0f, 1.8f, -7.0f);
  controller.up = glm::vec3(0.0f, 1.0f, 0.0f);
  controller.orientation = look_at_orientation(controller.position, glm::vec3(0.0f), controller.up);
  controller.mouse_speed = 4.5f;
  controller.acceleration = 35.0f;
  controller.damping = 0.15f;
  controller.max_speed = 10.0f;
  controller.fast_coefficient = 5.0f;
  controller.slow_coefficient = 0.1f;
  controller.velocity = glm::vec3(0.0f);

  CameraComponent camera;
  camera.is_dirty = true;
  camera.view_matrix = glm::mat4(1.0f);
  camera.projection_matrix = glm::mat4(1.0f);
  camera.projection = PerspectiveProjection{1.2217300f, 1.0f, 0.1f, 1000.0f};
  camera.controller = controller;
  CameraComponent& stored = repository_->camera_components.emplace(entity, std::move(camera)).first;
  std::get<FreeFlyCamera>(stored.controller).set_up_vector(glm::vec3(0.0f, 1.0f, 0.0f));
}

void SceneManager::create_systems(FrameProvider* frame_provider) {
  // Order matters: the material system comes first so that the default
  // material is material 0; the camera system already sees the "Editor Camera".
  material_system_ = std::make_unique<MaterialSystem>();
  material_system_->init(gpu_, resource_allocator_, repository_, frame_provider);
  camera_system_ = std::make_unique<CameraSystem>();
  camera_system_->init(gpu_, resource_allocator_, repository_, frame_provider);
  light_system_ = std::make_unique<LightSystem>();
  light_system_->init(gpu_, resource_allocator_, repository_, frame_provider);
  transform_system_ = std::make_unique<TransformSystem>();
  transform_system_->init(gpu_, resource_allocator_, repository_, frame_provider);
  animation_system_ = std::make_unique<AnimationSystem>();
  animation_system_->init(gpu_, resource_allocator_, repository_, frame_provider);
  mesh_system_ = std::make_unique<MeshSystem>();
  mesh_system_->init(gpu_, resource_allocator_, repository_, frame_provider);
  auto audio = std::make_unique<AudioObjects>();
  audio->engine = std::make_unique<AudioEngine>();
  audio->track = std::make_unique<AudioTrack>();
  audio_system_ = std::make_unique<AudioSystem>(std::move(audio));
  audio_system_->init(gpu_, resource_allocator_, repository_, frame_provider);
  ray_tracing_system_ = std::make_unique<RayTracingSystem>();
  ray_tracing_system_->init(gpu_, resource_allocator_, repository_, frame_provider);
}

void SceneManager::update(float delta_time, const UserInput& input, float aspect_ratio) {
  update_pose(delta_time, input, aspect_ratio);
  update_systems(delta_time, input, aspect_ratio);
}

// The animation runs before every reader of transforms, so that the draws, the
// lights, the camera, the editor and the acceleration structures of a frame all
// see one pose; the transform system then refreshes what the animation moved.
// The camera's view comes last, from that pose (a camera under an animated
// node), so that the editor's handles use the view this frame draws with.
void SceneManager::update_pose(float delta_time, const UserInput& input, float aspect_ratio) {
  animation_system_->update(delta_time, input, aspect_ratio);
  transform_system_->update(delta_time, input, aspect_ratio);
  camera_system_->update_view(delta_time, input, aspect_ratio);
}

// The transform system runs again for what the GUI or the import changed since
// the pose was taken. The camera system uploads the view taken with the pose,
// or takes it anew for a camera the GUI or the import made active since, and
// for a file camera, whose node the GUI may have moved.
void SceneManager::update_systems(float delta_time, const UserInput& input, float aspect_ratio) {
  if (!pending_scene_path_.empty()) {
    asset_loader_->load_gltf(pending_scene_path_);
    pending_scene_path_.clear();
  }
  material_system_->update(delta_time, input, aspect_ratio);
  camera_system_->update(delta_time, input, aspect_ratio);
  light_system_->update(delta_time, input, aspect_ratio);
  transform_system_->update(delta_time, input, aspect_ratio);
  mesh_system_->update(delta_time, input, aspect_ratio);
  audio_system_->update(delta_time, input, aspect_ratio);
  ray_tracing_system_->update(delta_time, input, aspect_ratio);
  pending_scene_path_.clear();
}

void SceneManager::cleanup() {
  // The acceleration structures and their buffers go first, so that nothing outlives the device.
  ray_tracing_system_->cleanup();
  mesh_system_->cleanup();
  transform_system_->cleanup();
  camera_system_->cleanup();
  light_system_->cleanup();
  material_system_->cleanup();
  audio_system_->cleanup();
  repository_->transform_components.clear();
  repository_->camera_components.clear();
  repository_->light_components.clear();
  repository_->mesh_components.clear();
  repository_->node_components.clear();
}

}  // namespace velmora::application
