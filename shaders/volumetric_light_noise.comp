#version 460

// The volumetric density noise: a tileable 64-cell volume of value-noise
// octaves, written once and then read by the injection pass with wrapped
// coordinates. Integer hashing keeps it the same on every device.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, r8) uniform writeonly image3D noise_volume;

// Jarzynski and Olano, "Hash Functions for GPU Rendering" (2020), pcg3d.
uvec3 pcg3d(uvec3 v) {
  v = v * 1664525u + 1013904223u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v ^= v >> 16u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  return v;
}

float lattice_value(ivec3 corner, int period) {
  const uvec3 wrapped = uvec3(corner & (period - 1));
  return float(pcg3d(wrapped + uvec3(period)).x & 0xFFFFu) / 65535.0;
}

// Trilinear value noise with a smooth fade, repeating every `period` cells.
float value_noise(vec3 p, int period) {
  const vec3 cell = floor(p);
  const vec3 f = p - cell;
  const vec3 w = f * f * (3.0 - 2.0 * f);
  const ivec3 c = ivec3(cell);
  const float x00 = mix(lattice_value(c, period), lattice_value(c + ivec3(1, 0, 0), period), w.x);
  const float x10 = mix(lattice_value(c + ivec3(0, 1, 0), period), lattice_value(c + ivec3(1, 1, 0), period), w.x);
  const float x01 = mix(lattice_value(c + ivec3(0, 0, 1), period), lattice_value(c + ivec3(1, 0, 1), period), w.x);
  const float x11 = mix(lattice_value(c + ivec3(0, 1, 1), period), lattice_value(c + ivec3(1, 1, 1), period), w.x);
  return mix(mix(x00, x10, w.y), mix(x01, x11, w.y), w.z);
}

void main() {
  const ivec3 texel = ivec3(gl_GlobalInvocationID);
  const ivec3 size = imageSize(noise_volume);
  if (any(greaterThanEqual(texel, size))) return;
  // Octaves of 4, 8, 16 and 32 cells across the volume; weights sum to 1.
  const vec3 p = (vec3(texel) + 0.5) / vec3(size);
  const float noise = 0.5 * value_noise(p * 4.0, 4) + 0.25 * value_noise(p * 8.0, 8) +
                      0.125 * value_noise(p * 16.0, 16) + 0.125 * value_noise(p * 32.0, 32);
  imageStore(noise_volume, texel, vec4(noise));
}
