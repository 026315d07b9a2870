// How much of a punctual light's intensity reaches a point: the one model that
// the surface lighting and the fog scattering share, after glTF's
// KHR_lights_punctual, so that a lamp lights the fog around it exactly as it
// lights the floor beneath it.
#ifndef VELMORA_LIGHT_FALLOFF_GLSL
#define VELMORA_LIGHT_FALLOFF_GLSL

// Inverse-square fall-off times the extension's range window
// clamp(1 - (d / r)^4, 0, 1), from the squared distance, the inverse square
// (floored at 1e4, which keeps a point at the light itself finite) and the
// inverse of the squared range (0 for a light without range): no root, no
// division.
float distance_attenuation_squared(float distance_squared, float inverse_square, float inverse_range_squared) {
  const float ratio_squared = distance_squared * inverse_range_squared;
  return inverse_square * clamp(1.0 - ratio_squared * ratio_squared, 0.0, 1.0);
}

// The same from the distance and the range; a range of 0 or less means no
// range, an unlimited light.
float distance_attenuation(float distance, float range) {
  const float distance_squared = distance * distance;
  return distance_attenuation_squared(distance_squared, 1.0 / max(distance_squared, 1e-4),
                                      range > 0.0 ? 1.0 / (range * range) : 0.0);
}

// The spot cone for the cosine between the light's forward vector and the
// direction from the light to the point: 1 inside the inner cone, 0 outside the
// outer one, and between them the square of the linear ramp in the cosine.
float spot_cone(float cos_angle, float inner_cone_cos, float outer_cone_cos) {
  const float ramp = clamp((cos_angle - outer_cone_cos) / max(inner_cone_cos - outer_cone_cos, 1e-3), 0.0, 1.0);
  return ramp * ramp;
}

#endif
