/*
 * Allocates the scene store's five buffer groups up front, so their pointers can be followed
 * before any system has created a buffer.
 */
#include "foundation/repository.hpp"

namespace velmora::foundation {

Repository::Repository()
    : material_buffers(std::make_unique<MaterialBuffers>()),
      mesh_buffers(std::make_unique<MeshBuffers>()),
      light_buffers(std::make_unique<LightBuffers>()),
      per_frame_data_buffers(std::make_unique<PerFrameDataBuffers>()),
      ray_tracing_buffers(std::make_unique<RayTracingBuffers>()) {}

Repository::~Repository() = default;

// The size is read after the push, so the first texture gets index 0.
size_t Repository::add_texture(std::shared_ptr<ImageInstance> image) {
  textures.push_back(std::move(image));
  return textures.size() - 1;
}

}  // namespace velmora::foundation
