// The sRGB encoding of IEC 61966-2-1: a linear segment near black, a 1/2.4
// power above. Textures are decoded by the device, from their sRGB images.
#ifndef VELMORA_SRGB_GLSL
#define VELMORA_SRGB_GLSL

// Linear [0, 1] to sRGB-encoded.
vec3 srgb_encode(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, greaterThan(c, vec3(0.0031308)));
}

#endif
