// BaseSystem: the base of the scene systems.
#pragma once

#include "foundation/user_input.hpp"

namespace velmora::foundation {
class IGpu;
struct Repository;
struct FrameProvider;
}  // namespace velmora::foundation

namespace velmora::graphics {
class ResourceAllocator;
}

namespace velmora::application {

// The common base of the scene systems. The pointers are not owned and stay
// null until init.
class BaseSystem {
 public:
  virtual ~BaseSystem() = default;
  virtual void update(float delta_time, const foundation::UserInput& input, float aspect_ratio) = 0;
  // Releases what the system made.
  virtual void cleanup() = 0;

  // Stores the pointers, then prepares the system once.
  void init(foundation::IGpu* gpu, graphics::ResourceAllocator* resource_allocator,
            foundation::Repository* repository, foundation::FrameProvider* frame_provider);

 protected:
  // One-time set-up, run by init.
  virtual void prepare() = 0;

  foundation::IGpu* gpu_ = nullptr;
  graphics::ResourceAllocator* resource_allocator_ = nullptr;
  foundation::Repository* repository_ = nullptr;
  foundation::FrameProvider* frame_provider_ = nullptr;
};

}  // namespace velmora::application
