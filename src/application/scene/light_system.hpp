// LightSystem: the light buffers.
#pragma once

#include "application/scene/base_system.hpp"
#include "foundation/non_copyable.hpp"

namespace velmora::application {

// Turns the scene's light components into the GPU light records and the
// directional lights' shadow matrices, rebuilt from scratch every update. The
// record arrays never outgrow the buffers: lights past the limits of
// EngineConfig are left out, in map order.
class LightSystem : public BaseSystem, foundation::NonCopyable<LightSystem> {
 public:
  void update(float delta_time, const foundation::UserInput& input, float aspect_ratio) override;
  // Clears the record arrays and destroys the four light buffers.
  void cleanup() override;

  // Makes the four host-visible light buffers, sized by the light limits.
  void create_buffers();

 protected:
  void prepare() override;

 private:
  void rebuild_records();
  void write_buffers();
};

}  // namespace velmora::application
