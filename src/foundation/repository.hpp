#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/camera_component.hpp"
#include "foundation/component_map.hpp"
#include "foundation/default_material.hpp"
#include "foundation/entity.hpp"
#include "foundation/gpu_records.hpp"
#include "foundation/material.hpp"
#include "foundation/mesh.hpp"
#include "foundation/scene_buffers.hpp"
#include "foundation/scene_components.hpp"

namespace velmora::foundation {

// The scene store shared by the systems, the renderer and the editor. Members
// are public; the systems read and write them directly. GPU buffers are
// released by the systems that made them, not here.
struct Repository {
  Repository();
  ~Repository();
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  DefaultMaterial default_material;
  std::unique_ptr<MaterialBuffers> material_buffers;
  std::unique_ptr<MeshBuffers> mesh_buffers;
  std::unique_ptr<LightBuffers> light_buffers;
  std::unique_ptr<PerFrameDataBuffers> per_frame_data_buffers;
  std::unique_ptr<RayTracingBuffers> ray_tracing_buffers;
  std::shared_ptr<AccelerationStructure> tlas;  // null until the first build
  std::shared_ptr<BufferInstance> tlas_instance_buffer;
  std::shared_ptr<BufferInstance> tlas_storage_buffer;

  std::vector<GpuVertexPosition> vertex_positions;
  std::vector<GpuVertexData> vertex_data;  // parallel to vertex_positions
  std::vector<uint32_t> indices;
  std::vector<Meshlet> meshlets;
  std::vector<uint32_t> meshlet_vertex_indices;
  std::vector<uint8_t> meshlet_triangle_indices;
  std::vector<LightViewProj> light_view_projections;
  std::vector<GpuDirectionalLight> directional_lights;
  std::vector<GpuPointLight> point_lights;
  std::vector<GpuSpotLight> spot_lights;
  std::vector<std::shared_ptr<ImageInstance>> textures;
  std::vector<Material> materials;  // material 0 is the default material
  std::vector<Mesh> meshes;
  std::vector<MeshDraw> surface_draws;  // only its length counts: the next draw index
  std::vector<MeshDraw> mesh_draws;     // this frame's draws

  bool free_camera_mode = false;  // editor mode, toggled by F3

  ComponentMap<NodeComponent> node_components;
  ComponentMap<MeshComponent> mesh_components;
  ComponentMap<CameraComponent> camera_components;
  ComponentMap<LightComponent> light_components;
  ComponentMap<AnimationComponent> animation_components;
  ComponentMap<TransformComponent> transform_components;
  ComponentMap<ColliderComponent> collider_components;  // written by the glTF import only

  // Throws "Component not found" when the entity has no component in `map`.
  template <typename T>
  static T& get_component(ComponentMap<T>& map, Entity entity) {
    if (T* component = map.find(entity)) return *component;
    throw std::runtime_error("Component not found");
  }

  template <typename T>
  static std::optional<std::reference_wrapper<T>> find_component(ComponentMap<T>& map, Entity entity) {
    if (T* component = map.find(entity)) return std::ref(*component);
    return std::nullopt;
  }

  // Every entry in the map's (insertion) order.
  template <typename T>
  static std::vector<std::pair<Entity, std::reference_wrapper<T>>> list_components(ComponentMap<T>& map) {
    std::vector<std::pair<Entity, std::reference_wrapper<T>>> list;
    list.reserve(map.size());
    for (auto& [entity, component] : map) list.emplace_back(entity, std::ref(component));
    return list;
  }

  // Appends the image and returns its index in `textures`.
  size_t add_texture(std::shared_ptr<ImageInstance> image);
};

}  // namespace velmora::foundation
