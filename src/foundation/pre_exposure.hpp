#pragma once

// The scale the HDR render targets hold luminance in. Their half floats end at
// 65 504, so cd/m² would clip a daylight scene's emissive panels and sun glints
// before exposure could bring them down. The lighting and the sky therefore
// write luminance times a pre-exposure taken from the metered average that the
// frame's luminance average pass leaves in "Luminance Average Value" (the
// previous frame's measurement); the histogram and the tone map divide it out.
// Shaders read it as pre_exposure() (shaders/include/pre_exposure.glsl).

#include <cmath>

#include "foundation/luminance_unit.hpp"

namespace velmora::foundation {

// How far below 1 the metered average is stored. A mirror's glint of the sun
// lies some 2^18 above a daylight average; with the average at 2^-6 the half
// floats hold up to 2^22 above it, and still resolve 2^-8 of it in full
// precision, darker than the display can show.
inline constexpr float kPreExposureHeadroom = 64.0f;

// The pre-exposure for a metered average luminance in cd/m². With no usable
// measurement (the first frame's 0, or a broken value) the scene is taken to
// average the luminance unit, about as bright as the daylight sky.
inline float pre_exposure(float average_luminance) {
  const bool measured = average_luminance > 0.0f && std::isfinite(average_luminance);
  return 1.0f / (kPreExposureHeadroom * (measured ? average_luminance : kLuminanceUnit));
}

}  // namespace velmora::foundation
