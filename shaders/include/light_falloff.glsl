// How much of a punctual light's intensity reaches a point: the one model that
// the surface lighting and the fog scattering share, after glTF's
// KHR_lights_punctual, so that a lamp lights the fog around it exactly as it
// lights the floor beneath it.
#ifndef VELMORA_LIGHT_FALLOFF_GLSL
#define VELMORA_LIGHT_FALLOFF_GLSL

// Inverse-square fall-off, faded smoothly to zero at `range`; a range of 0 or
// less means no range, an unlimited light. The 1e-4 floor keeps a point at the
// light itself finite.
float distance_attenuation(float distance, float range) {
  const float inverse_square = 1.0 / max(distance * distance, 1e-4);
  if (range <= 0.0) return inverse_square;
  const float ratio = distance / range;
  const float window = clamp(1.0 - ratio * ratio * ratio * ratio, 0.0, 1.0);
  return inverse_square * window * window;
}

// The same fall-off from the squared distance, its inverse (floored as above)
// and the inverse of the squared range (0 for no range): no root, no division.
float distance_attenuation_squared(float distance_squared, float inverse_square, float inverse_range_squared) {
  const float ratio_squared = distance_squared * inverse_range_squared;
  const float window = clamp(1.0 - ratio_squared * ratio_squared, 0.0, 1.0);
  return inverse_square * window * window;
}

// The spot cone for the cosine between the light's forward vector and the
// direction from the light to the point: 1 inside the inner cone, 0 outside the
// outer one, and between them the square of the linear ramp in the cosine.
float spot_cone(float cos_angle, float inner_cone_cos, float outer_cone_cos) {
  const float ramp = clamp((cos_angle - outer_cone_cos) / max(inner_cone_cos - outer_cone_cos, 1e-3), 0.0, 1.0);
  return ramp * ramp;
}

#endif
