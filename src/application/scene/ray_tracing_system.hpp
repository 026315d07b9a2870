// RayTracingSystem: the scene's acceleration structures.
#pragma once

#include <volk.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "application/scene/base_system.hpp"
#include "foundation/entity.hpp"
#include "foundation/mesh.hpp"
#include "foundation/non_copyable.hpp"
#include "foundation/scene_components.hpp"

namespace velmora::foundation {
class BufferInstance;
}

namespace velmora::application {

// Builds one bottom-level acceleration structure per mesh surface, again
// whenever the number of meshes changes, and a top-level structure over the
// visible mesh entities that follows the scene: it is built again in any
// update whose instances differ from the last build's (a node moved by the
// editor or an animation, shown or hidden, a material switched to or from
// alpha masking), in place while the number of instances holds. With nothing
// visible to build, the scene store's `tlas` is left empty. The instances of
// alpha-masked surfaces are non-opaque, so that shadow rays test their alpha,
// and every structure's surface is recorded in "Traced Surface Storage
// Buffer" under the custom index of its instances.
class RayTracingSystem final : public BaseSystem, foundation::NonCopyable<RayTracingSystem> {
 public:
  void update(float delta_time, const foundation::UserInput& input, float aspect_ratio) override;
  void cleanup() override;

  // The instances the current top-level structure was built from.
  const std::vector<VkAccelerationStructureInstanceKHR>& built_instances() const { return instances_; }

 protected:
  void prepare() override;

 private:
  void build_blas();
  bool is_masked(const foundation::MeshSurface& surface) const;
  std::vector<VkAccelerationStructureInstanceKHR> collect_scene_instances();
  void collect_instances(foundation::Entity entity, const foundation::TransformComponent& parent_world,
                         std::vector<VkAccelerationStructureInstanceKHR>& instances);
  // A new structure, with buffers sized for `instances_`.
  void create_tlas();
  // Writes `instances_` and builds the structure over them.
  void build_tlas();
  void destroy_blas();
  void destroy_tlas();

  uint64_t mesh_count_ = 0;
  // What the current structure was built from.
  std::vector<VkAccelerationStructureInstanceKHR> instances_;
  // Kept with the structure, as its size is fixed by the instance count: a
  // scene that moves every frame builds again without allocating.
  std::shared_ptr<foundation::BufferInstance> tlas_staging_buffer_;
  std::shared_ptr<foundation::BufferInstance> tlas_scratch_buffer_;
};

}  // namespace velmora::application
