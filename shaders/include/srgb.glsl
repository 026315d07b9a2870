// The sRGB transfer function of IEC 61966-2-1 both ways: a linear segment
// near black, a 2.4 power above.
#ifndef VELMORA_SRGB_GLSL
#define VELMORA_SRGB_GLSL

// Linear [0, 1] to sRGB-encoded.
vec3 srgb_encode(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, greaterThan(c, vec3(0.0031308)));
}

// sRGB-encoded [0, 1] to linear, as glTF's base-colour and emissive textures are stored.
vec3 srgb_decode(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

#endif
