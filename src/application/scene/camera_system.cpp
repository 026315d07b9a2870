// The active camera, its controller and the per-frame camera record.
#include "application/scene/camera_system.hpp"

#include <cstring>
#include <variant>

#include "application/scene/camera_controllers.hpp"
#include "application/scene/camera_projection.hpp"
#include "application/scene/node_world_transform.hpp"
#include "application/scene/scoped_buffer.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/repository.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/resource_allocator.hpp"

namespace velmora::application {

using namespace foundation;

void CameraSystem::prepare() {
  // Cameras iterate in creation order: the first is the "Editor Camera".
  auto& cameras = repository_->camera_components;
  if (!cameras.empty()) active_camera_ = cameras.begin()->first;

  // Written only by the copy from the staging buffer in each update.
  repository_->per_frame_data_buffers->uniform_buffer = resource_allocator_->create_buffer(BufferTemplate(
      "Camera Uniform Buffer", sizeof(PerFrameData), VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
      MemoryUsage::Auto, ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0));
}

void CameraSystem::set_active_camera(Entity entity) {
  active_camera_ = entity;
  user_camera_ = UserCamera{entity, repository_ != nullptr && repository_->free_camera_mode};
}

void CameraSystem::choose_active_camera() {
  // Switching the mode hands the choice back to the mode's rule.
  if (user_camera_ && user_camera_->editor_mode == repository_->free_camera_mode &&
      repository_->camera_components.find(user_camera_->entity) != nullptr) {
    active_camera_ = user_camera_->entity;
    return;
  }
  user_camera_.reset();
  const auto cameras = Repository::list_components(repository_->camera_components);
  if (cameras.empty()) return;  // the lookup below reports it
  active_camera_ = repository_->free_camera_mode ? cameras.front().first : cameras.back().first;
}

void CameraSystem::update_view(float delta_time, const UserInput& input, float aspect_ratio) {
  aspect_ratio_ = aspect_ratio;
  choose_active_camera();
  run_active_controller(delta_time, input);
  take_matrices();
}

void CameraSystem::update(float delta_time, const UserInput& input, float aspect_ratio) {
  aspect_ratio_ = aspect_ratio;
  choose_active_camera();
  // A controller integrates the frame time: it must not step twice in one
  // update. A file camera's step only reads its node, which the GUI may have
  // moved since the view was taken.
  const CameraComponent& camera = Repository::get_component(repository_->camera_components, active_camera_);
  if (viewed_camera_ != active_camera_ || controller_follows_transform(camera.controller)) {
    run_active_controller(delta_time, input);
  }
  take_matrices();
  upload_per_frame_data();
  viewed_camera_.reset();
}

void CameraSystem::run_active_controller(float delta_time, const UserInput& input) {
  CameraComponent& camera = Repository::get_component(repository_->camera_components, active_camera_);
  TransformComponent& transform = Repository::get_component(repository_->transform_components, active_camera_);
  if (std::holds_alternative<AnimationCamera>(camera.controller)) {
    // A file's camera hangs under its nodes (Duck's under a 0.01 scale): it
    // sees from where it is in the world, not from its local offset.
    TransformComponent world = node_world_transform(*repository_, active_camera_);
    update_camera_controller(camera.controller, delta_time, input, world);
  } else {
    update_camera_controller(camera.controller, delta_time, input, transform);
  }
  viewed_camera_ = active_camera_;
}

void CameraSystem::take_matrices() {
  CameraComponent& camera = Repository::get_component(repository_->camera_components, active_camera_);
  const glm::mat4 view = controller_view_matrix(camera.controller);
  const glm::mat4 proj = projection_matrix(camera.projection, aspect_ratio_);
  camera.view_matrix = view;
  camera.projection_matrix = proj;
  fill_per_frame_data(view, proj, projection_near(camera.projection), projection_far(camera.projection));
}

// The blocking submission also waits for the previous frame, which the light
// and mesh systems rely on before they write buffers that frame read.
void CameraSystem::upload_per_frame_data() {
  const PerFrameDataBuffers& buffers = *repository_->per_frame_data_buffers;
  const ScopedBuffer staging(
      *resource_allocator_,
      BufferTemplate("Camera Staging", sizeof(PerFrameData), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryUsage::Auto,
                     ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 0));
  void* mapped_data = nullptr;
  vk_check(gpu_->getAllocator()->map_memory(staging->get_allocation(), &mapped_data),
           "vmaMapMemory(gpu_->getAllocator(), staging->get_allocation(), &mapped_data)");
  std::memcpy(mapped_data, &buffers.data, sizeof(PerFrameData));
  gpu_->getAllocator()->unmap_memory(staging->get_allocation());

  const VkBuffer source = staging->buffer.buffer_handle;
  const VkBuffer destination = buffers.uniform_buffer->buffer.buffer_handle;
  gpu_->immediateSubmit([source, destination](VkCommandBuffer cmd) {
    const VkBufferCopy region{0, 0, sizeof(PerFrameData)};
    vkCmdCopyBuffer(cmd, source, destination, 1, &region);
  });
}

void CameraSystem::fill_per_frame_data(const glm::mat4& view, const glm::mat4& proj, float near, float far) {
  PerFrameDataBuffers& buffers = *repository_->per_frame_data_buffers;
  PerFrameData& data = buffers.data;
  data.view = view;
  data.proj = proj;
  // In double: a float inverse of a projection whose planes lie 1e9 apart
  // keeps few of its digits.
  data.inv_view = glm::mat4(glm::inverse(glm::dmat4(view)));
  data.inv_viewProj = glm::mat4(glm::inverse(glm::dmat4(proj) * glm::dmat4(view)));
  data.P00 = proj[0][0];
  data.P11 = proj[1][1];
  if (buffers.freeze_frustum_cull) return;  // culling keeps looking through the frozen camera
  data.cull_view = view;
  data.cull_proj = proj;
  data.znear = near;
  data.zfar = far;
  const auto planes = frustum_planes(proj);
  for (size_t i = 0; i < planes.size(); ++i) data.frustum[i] = planes[i];
}

void CameraSystem::cleanup() {
  repository_->camera_components.clear();
  std::shared_ptr<BufferInstance>& uniform_buffer = repository_->per_frame_data_buffers->uniform_buffer;
  if (uniform_buffer != nullptr) resource_allocator_->destroy_buffer(uniform_buffer);
}

}  // namespace velmora::application
