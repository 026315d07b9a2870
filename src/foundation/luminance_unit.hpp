#pragma once

// The luminance that one unit of a relative radiance stands for. The engine
// lights in physical units (its default sun gives 100 000 lux, the generated
// sky some thousands of cd/m²), while glTF emissive values and the sky's shapes
// are relative: both are scaled by this unit, so that an emissive of 1 shows
// about as bright as a white surface under the default sky (whose light on the
// ground, about 14 000 lux, makes such a surface some 4 500 cd/m²).
// Shaders read it as LUMINANCE_UNIT (shaders/include/luminance_unit.glsl); the
// layout test checks that the two agree.

namespace velmora::foundation {

// cd/m² for a relative luminance of 1.
inline constexpr float kLuminanceUnit = 10000.0f;

}  // namespace velmora::foundation
