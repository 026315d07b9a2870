// AnimationSystem: plays keyframed translations and rotations.
#pragma once

#include <cstdint>

#include "application/scene/base_system.hpp"
#include "foundation/non_copyable.hpp"

namespace velmora::application {

// Plays the animation components: each update advances every translation and
// rotation channel by the frame time and writes the blended key values into
// the entity's local transform, marking it changed. Scale keys are kept but
// not played.
class AnimationSystem : public BaseSystem, foundation::NonCopyable<AnimationSystem> {
 public:
  // Does nothing on its first two calls: the first is the start-up update, so
  // playback begins with the second rendered frame.
  void update(float delta_time, const foundation::UserInput& input, float aspect_ratio) override;
  void cleanup() override {}

  uint32_t update_count() const { return update_count_; }

 protected:
  void prepare() override {}

 private:
  uint32_t update_count_ = 0;
  float delta_time_ = 0.0f;  // of the last active update
};

}  // namespace velmora::application
