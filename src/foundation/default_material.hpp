#pragma once

#include <memory>

#include "foundation/image_instance.hpp"
#include "foundation/sampler_instance.hpp"

namespace velmora::foundation {

struct DefaultTextureSlot {
  std::shared_ptr<ImageInstance> image;
  std::unique_ptr<SamplerInstance> sampler;
};

// The material system's default textures with their samplers, slot by slot,
// and the image that stands in for textures that fail to load.
struct DefaultMaterial {
  DefaultTextureSlot albedo;
  DefaultTextureSlot metal_rough;
  DefaultTextureSlot normal;
  DefaultTextureSlot emissive;
  DefaultTextureSlot occlusion;
  std::shared_ptr<ImageInstance> error_checkerboard_image;
};

}  // namespace velmora::foundation
