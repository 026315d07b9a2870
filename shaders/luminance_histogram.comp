#version 460

#include "pre_exposure.glsl"
#include "render_params.glsl"

// Adds the pixels of one 16 by 16 tile to the 256-bin log-luminance histogram.
// Bin 0: darker than 2^min_log_lum (or not a number); bins 1..255: the log
// range [min_log_lum, max_log_lum] in 254 equal steps, brighter clamped to 255.
// Luminance is measured in kMeteredLuminanceUnit, from the composed image's
// pre-exposed values.
//
// A workgroup is one row of 16 invocations, each walking its column of the
// tile and counting runs of pixels in one bin, so that a run costs one global
// atomic rather than one per pixel. Neighbouring pixels mostly share a bin;
// tallying in shared memory instead would need barriers, which cost the
// software device more than the atomics they save.
layout(local_size_x = 16, local_size_y = 1) in;

layout(set = 0, binding = 0) buffer Histogram {
  uint bins[256];
} histogram;
layout(set = 0, binding = 1) uniform sampler2D scene_composed;
// The metered average whose pre-exposure the composed image holds.
layout(set = 0, binding = 2) uniform sampler2D luminance_average;

layout(push_constant) uniform Push {
  LuminanceParams params;
};

const vec3 kLumaWeights = vec3(0.2126, 0.7152, 0.0722);

// `unit`: the metered unit as the composed image holds it, pre-exposed.
uint bin_of(vec3 rgb, float unit) {
  const float luminance = dot(rgb, kLumaWeights) / unit;
  if (!(luminance >= exp2(params.min_log_lum))) return 0;
  const float t = (log2(luminance) - params.min_log_lum) * params.inv_log_lum_range;
  // Written so that a not-a-number position (an empty range) lands in bin 1.
  return uint((t > 0.0 ? min(t, 1.0) : 0.0) * 254.0 + 1.0);
}

void main() {
  const uint x = gl_GlobalInvocationID.x;
  const uvec2 size = uvec2(params.width, params.height);
  if (x >= size.x) return;
  const uint first_row = gl_WorkGroupID.y * 16u;
  const uint end_row = min(first_row + 16u, size.y);
  const float unit = kMeteredLuminanceUnit * pre_exposure(texelFetch(luminance_average, ivec2(0), 0).r);
  uint run_bin = 0u;
  uint run_length = 0u;
  for (uint y = first_row; y < end_row; ++y) {
    const uint bin = bin_of(texelFetch(scene_composed, ivec2(x, y), 0).rgb, unit);
    if (bin != run_bin && run_length != 0u) {
      atomicAdd(histogram.bins[run_bin], run_length);
      run_length = 0u;
    }
    run_bin = bin;
    ++run_length;
  }
  if (run_length != 0u) atomicAdd(histogram.bins[run_bin], run_length);
}
