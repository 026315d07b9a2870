#version 460

#include "render_params.glsl"

// Adds the pixels of one 16 by 16 tile to the 256-bin log-luminance histogram.
// Bin 0: darker than 2^min_log_lum (or not a number); bins 1..255: the log
// range [min_log_lum, max_log_lum] in 254 equal steps, brighter clamped to 255.
// Luminance is measured in kMeteredLuminanceUnit.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) buffer Histogram {
  uint bins[256];
} histogram;
layout(set = 0, binding = 1) uniform sampler2D scene_composed;

layout(push_constant) uniform Push {
  LuminanceParams params;
};

const vec3 kLumaWeights = vec3(0.2126, 0.7152, 0.0722);

shared uint tile_bins[256];

uint bin_of(vec3 rgb) {
  const float luminance = dot(rgb, kLumaWeights) / kMeteredLuminanceUnit;
  if (!(luminance >= exp2(params.min_log_lum))) return 0;
  const float t = (log2(luminance) - params.min_log_lum) * params.inv_log_lum_range;
  // Written so that a not-a-number position (an empty range) lands in bin 1.
  return uint((t > 0.0 ? min(t, 1.0) : 0.0) * 254.0 + 1.0);
}

void main() {
  tile_bins[gl_LocalInvocationIndex] = 0;
  barrier();

  const uvec2 pixel = gl_GlobalInvocationID.xy;
  if (pixel.x < uint(params.width) && pixel.y < uint(params.height)) {
    atomicAdd(tile_bins[bin_of(texelFetch(scene_composed, ivec2(pixel), 0).rgb)], 1);
  }
  barrier();

  // One global atomic per non-empty bin and tile, not per pixel.
  const uint count = tile_bins[gl_LocalInvocationIndex];
  if (count != 0) atomicAdd(histogram.bins[gl_LocalInvocationIndex], count);
}
