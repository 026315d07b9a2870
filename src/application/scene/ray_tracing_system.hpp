// RayTracingSystem: the scene's acceleration structures.
#pragma once

#include <volk.h>

#include <cstdint>
#include <vector>

#include "application/scene/base_system.hpp"
#include "foundation/entity.hpp"
#include "foundation/mesh.hpp"
#include "foundation/non_copyable.hpp"
#include "foundation/scene_components.hpp"

namespace velmora::application {

// Builds one bottom-level acceleration structure per mesh surface and a
// top-level structure over the visible mesh entities, again whenever the
// number of meshes changes. With nothing visible to build, the scene store's
// `tlas` is left empty. The surfaces of alpha-masked materials are built
// non-opaque, so that shadow rays test their alpha, and every structure's
// surface is recorded in "Traced Surface Storage Buffer" under the custom
// index of its instances.
class RayTracingSystem final : public BaseSystem, foundation::NonCopyable<RayTracingSystem> {
 public:
  void update(float delta_time, const foundation::UserInput& input, float aspect_ratio) override;
  void cleanup() override;

 protected:
  void prepare() override;

 private:
  void build_blas();
  bool is_masked(const foundation::MeshSurface& surface) const;
  void build_tlas();
  void collect_instances(foundation::Entity entity, const foundation::TransformComponent& parent_world,
                         std::vector<VkAccelerationStructureInstanceKHR>& instances);
  void destroy_blas();
  void destroy_tlas();

  uint64_t mesh_count_ = 0;
};

}  // namespace velmora::application
