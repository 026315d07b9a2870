// Render targets hold luminance times the pre-exposure of the metered average
// in "Luminance Average Value": the shaders' copy of pre_exposure()
// (src/foundation/pre_exposure.hpp), whose header gives the reasons.
#ifndef VELMORA_PRE_EXPOSURE_GLSL
#define VELMORA_PRE_EXPOSURE_GLSL

#include "luminance_unit.glsl"

const float kPreExposureHeadroom = 64.0;

// No measurement yet (0) or a broken one (not a number, infinite, negative):
// taken as a scene averaging the luminance unit, so that nothing sticks.
float pre_exposure(float average_luminance) {
  const bool measured = average_luminance > 0.0 && !isinf(average_luminance);
  return 1.0 / (kPreExposureHeadroom * (measured ? average_luminance : LUMINANCE_UNIT));
}

#endif
