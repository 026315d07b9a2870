#version 460

#include "render_params.glsl"

// One workgroup: the log-average luminance of the histogram's bins 1..255
// (bin 0, the pixels below the range, is left out), adapted from the value
// kept in the image by the frame time, then the bins are emptied for the next
// histogram. The mean is taken over the counted pixels, since the pushed
// num_pixels is the configured window's and not the measured image's. The bins
// count in kMeteredLuminanceUnit; the stored average is in cd/m².
layout(local_size_x = 256) in;

layout(set = 0, binding = 0) buffer Histogram {
  uint bins[256];
} histogram;
layout(set = 0, binding = 1, r16f) uniform image2D luminance_average;

layout(push_constant) uniform Push {
  LuminanceParams params;
};

// Per second: after one second the exposure has gone 1 - e^-1.1, two thirds, of the way.
const float kAdaptationRate = 1.1;

// Sums in float: saturated bins (up to 2^32 - 1 each) would wrap a uint sum,
// even to 0, which reads as a histogram never filled.
shared float weighted_bins[256];
shared float counted_pixels[256];

void main() {
  const uint bin = gl_LocalInvocationIndex;
  const uint count = histogram.bins[bin];
  histogram.bins[bin] = 0;
  weighted_bins[bin] = float(count) * float(bin);
  counted_pixels[bin] = bin == 0 ? 0.0 : float(count);
  barrier();

  for (uint stride = 128; stride > 0; stride >>= 1) {
    if (bin < stride) {
      weighted_bins[bin] += weighted_bins[bin + stride];
      counted_pixels[bin] += counted_pixels[bin + stride];
    }
    barrier();
  }
  if (bin != 0) return;

  float measured = exp2(params.min_log_lum) * kMeteredLuminanceUnit;
  if (counted_pixels[0] > 0.0) {
    // Bin b covers [(b - 1) / 254, b / 254) of the range: take the middle.
    const float mean_bin = weighted_bins[0] / counted_pixels[0];
    const float t = clamp((mean_bin - 0.5) / 254.0, 0.0, 1.0);
    measured = exp2(t * params.log_lum_range + params.min_log_lum) * kMeteredLuminanceUnit;
  }

  // Until a value is kept (the image starts with none) the measurement is taken
  // as it is. A histogram with no pixel at all was never filled (the first
  // frame averages before any histogram pass ran): nothing is measured, and
  // 0 stays the mark of no value.
  const float previous = imageLoad(luminance_average, ivec2(0)).r;
  // NaN, infinite and non-positive values are no value: a broken frame must
  // not hold the exposure.
  const bool kept = previous > 0.0 && !isinf(previous);
  float adapted = measured;
  if (counted_pixels[0] == 0.0 && count == 0) {
    adapted = kept ? previous : 0.0;
  } else if (kept) {
    adapted = previous + (measured - previous) * (1.0 - exp(-max(params.time_coeff, 0.0) * kAdaptationRate));
  }
  // The largest half float: beyond it the image would keep infinity.
  imageStore(luminance_average, ivec2(0), vec4(min(adapted, 65504.0), 0.0, 0.0, 0.0));
}
