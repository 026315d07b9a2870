// The scene systems' shared set-up.
#include "application/scene/base_system.hpp"

namespace velmora::application {

// Hands a system its four shared pointers and only then calls the derived class's prepare, which
// can therefore use them; a second call prepares again.
void BaseSystem::init(foundation::IGpu* gpu, graphics::ResourceAllocator* resource_allocator,
                      foundation::Repository* repository, foundation::FrameProvider* frame_provider) {
  gpu_ = gpu;
  resource_allocator_ = resource_allocator;
  repository_ = repository;
  frame_provider_ = frame_provider;
  prepare();
}

}  // namespace velmora::application
