// MeshSystem: the scene's geometry buffers and mesh draws.
#pragma once

#include <volk.h>

#include <cstdint>
#include <vector>

#include "application/scene/base_system.hpp"
#include "foundation/entity.hpp"
#include "foundation/non_copyable.hpp"
#include "foundation/scene_components.hpp"

namespace velmora::foundation {
class BufferInstance;
}

namespace velmora::application {

// Owns the scene's geometry on the GPU: whenever the number of meshes changes,
// puts on the device what the scene store's six geometry arrays hold past what
// their buffers were given (the import queues its own), and every update rebuilds the
// mesh draws of the visible scene graph and writes them to "Mesh Draws Storage
// Buffer". Nothing is written or read past a buffer's end: an array that
// outgrows its buffer is reported and cut, a surface past the cut gets no draw,
// and at most 4096 draws are handed on.
class MeshSystem : public BaseSystem, foundation::NonCopyable<MeshSystem> {
 public:
  static constexpr uint64_t max_mesh_draws = 4096;

  void update(float delta_time, const foundation::UserInput& input, float aspect_ratio) override;
  // Destroys the eleven buffers and clears the vertex and index arrays.
  void cleanup() override;

  // Makes the eleven buffers of the scene store's mesh block.
  void create_buffers();

  // Appends the draws of `entity` and its visible subtree; `parent` is the
  // world transform of the entity's parent.
  void collect_draws(foundation::Entity entity, const foundation::TransformComponent& parent);

 protected:
  void prepare() override;

 private:
  void upload_mesh();
  void write_draws();

  // Which surfaces of each mesh the last upload put wholly into the buffers.
  void find_drawable_surfaces();

  uint64_t uploaded_mesh_count_ = 0;
  std::vector<std::vector<bool>> drawable_surfaces_;  // by mesh, then surface
};

}  // namespace velmora::application
