#version 460

#include "pre_exposure.glsl"
#include "render_params.glsl"
#include "srgb.glsl"

// HDR to display: exposure (metered average luminance, camera settings,
// compensation), the chosen operator, then lift/gamma/gain, saturation,
// contrast and vignette on the display-referred linear colour, and last the
// sRGB encoding: a UNORM swapchain image in the sRGB non-linear colour space
// takes "Scene Final" from the blit unconverted (an sRGB one encodes it there).
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0, rgba16f) uniform readonly image2D scene_composed;
layout(set = 0, binding = 2, r16f) uniform readonly image2D luminance_average;
layout(set = 0, binding = 3, rgba16f) uniform writeonly image2D scene_final;

layout(push_constant) uniform Push {
  HdrParams hdr;
  // 0 when the swapchain's format is sRGB: the device encodes on the write.
  uint encode_srgb;
};

const vec3 kLumaWeights = vec3(0.2126, 0.7152, 0.0722);
// Reflected-light meter calibration constant.
const float kMeterCalibration = 12.5;
// The camera the metered exposure stands for (f/2, 1 s, ISO 100): other
// settings shift the exposure by their difference in stops.
const float kReferenceEv100 = 2.0;
const float kMiddleGrey = 0.18;
// How far a wheel's colour moves the channels: a fully saturated wheel shifts
// them by a fifth of its colour's distance from grey, so that the wheels grade
// finely, as a colourist's do.
const float kWheelReach = 0.2;

float luminance(vec3 c) { return dot(c, kLumaWeights); }

// Standard output sensitivity: a surface at the metered average luminance is
// exposed to middle grey, the photographer's 18 %. The exposure value is
// metered EV100 + camera EV100 - reference - compensation, with the metered
// and camera EV100 log2(L 100 / K) and log2(N^2 / t 100 / S); its power of two
// is taken as the product of theirs, which saves two logarithms a pixel.
float exposure_scale(float average_luminance) {
  // No measurement yet (the first frame, or a broken one): expose as for a middle-grey scene.
  if (!(average_luminance > 0.0) || isinf(average_luminance)) average_luminance = kMiddleGrey;
  const float metered = max(average_luminance, 1e-5) * 100.0 / kMeterCalibration;
  const float aperture = max(hdr.aperture, 1e-3);
  const float camera = aperture * aperture / max(hdr.shutter, 1e-6) * 100.0 / max(hdr.iso, 1e-3);
  const float exposure_value = metered * camera * exp2(-kReferenceEv100 - hdr.ev_compensation);
  return hdr.exposure * hdr.hdr_factor * kMiddleGrey / (kMeterCalibration / 100.0 * exposure_value);
}

// Reinhard on luminance with the white point max_white mapped to 1.
vec3 reinhard_extended(vec3 c) {
  const float l = luminance(c);
  if (l <= 0.0) return vec3(0.0);
  const float white2 = max(hdr.max_white * hdr.max_white, 1e-6);
  return c * ((1.0 + l / white2) / (1.0 + l));
}

// Hable's filmic curve with exposure bias 2 and linear white 11.2.
vec3 hable(vec3 x) {
  const float A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
  return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
}
vec3 uncharted2(vec3 c) { return hable(2.0 * c) / hable(vec3(11.2)); }

// Narkowicz's fit of the ACES curve (input scaled by 0.6).
vec3 aces_approximation(vec3 c) {
  c *= 0.6;
  return clamp(c * (2.51 * c + 0.03) / (c * (2.43 * c + 0.59) + 0.14), 0.0, 1.0);
}

// Hill's fit: sRGB to the RRT input space, the RRT+ODT curve, and back.
vec3 aces_fitted(vec3 c) {
  c = vec3(dot(vec3(0.59719, 0.35458, 0.04823), c), dot(vec3(0.07600, 0.90834, 0.01566), c),
           dot(vec3(0.02840, 0.13383, 0.83777), c));
  c = (c * (c + 0.0245786) - 0.000090537) / (c * (0.983729 * c + 0.4329510) + 0.238081);
  c = vec3(dot(vec3(1.60475, -0.53108, -0.07367), c), dot(vec3(-0.10208, 1.10813, -0.00605), c),
           dot(vec3(-0.00327, -0.07276, 1.07602), c));
  return clamp(c, 0.0, 1.0);
}

// AgX: inset matrix, log2 encoding over [-12.47, 4.03] EV, the sigmoid as a
// polynomial fit, outset matrix, and back to linear.
vec3 agx(vec3 c) {
  const mat3 inset = mat3(0.842479062253094, 0.0423282422610123, 0.0423756549057051, 0.0784335999999992,
                          0.878468636469772, 0.0784336, 0.0792237451477643, 0.0791661274605434,
                          0.879142973793104);
  const mat3 outset = mat3(1.19687900512017, -0.0528968517574562, -0.0529716355144438, -0.0980208811401368,
                           1.15190312990417, -0.0980434501171241, -0.0990297440797205, -0.0989611768448433,
                           1.15107367264116);
  const float min_ev = -12.47393;
  const float max_ev = 4.026069;
  vec3 x = inset * c;
  x = clamp(log2(max(x, vec3(1e-10))), min_ev, max_ev);
  x = (x - min_ev) / (max_ev - min_ev);
  const vec3 x2 = x * x;
  const vec3 x4 = x2 * x2;
  x = 15.5 * x4 * x2 - 40.14 * x4 * x + 31.96 * x4 - 6.868 * x2 * x + 0.4298 * x2 + 0.1191 * x - 0.00232;
  x = outset * x;
  return pow(max(x, vec3(0.0)), vec3(2.2));
}

vec3 tone_map(vec3 c) {
  switch (hdr.tone_mapping_option) {
    case 0: return reinhard_extended(c);
    case 1: return uncharted2(c);
    case 2: return aces_approximation(c);
    case 3: return aces_fitted(c);
    default: return agx(c);
  }
}

// A colour wheel: its colour's tint around the colour's own luminance, on top
// of the master amount in w.
vec3 wheel(vec4 w) { return vec3(w.w) + (w.rgb - luminance(w.rgb)) * kWheelReach; }

// Below this display level a lift's tint fades out towards black.
const float kLiftTintToe = 0.01;

// Lift: the wheel's master amount raises black towards its value along
// c + master (1 - c), as a colourist's lift does. Its tint, which lowers some
// channels as it raises others, tints the shadows by tint (1 - c) but fades
// towards black by c / (c + toe), so that a tinted lift keeps black black and
// never cuts a channel below zero (a negative tint no deeper than the toe,
// which is at least the tint's size, removes less than the channel holds).
vec3 lifted(vec3 c, vec4 lift) {
  const vec3 tint = wheel(vec4(lift.rgb, 0.0));
  const vec3 toe = max(vec3(kLiftTintToe), abs(tint));
  return c + lift.w * (1.0 - c) + tint * (1.0 - c) * c / (c + toe);
}

// Lift raises the blacks towards its value, gain scales the whites, gamma bends
// the mid-tones; neutral at lift 0, gamma 1 and gain 1.
vec3 lift_gamma_gain(vec3 c) {
  const vec3 gamma = max(wheel(hdr.gamma), vec3(1e-3));
  const vec3 gain = wheel(hdr.gain);
  return pow(max(gain * lifted(c, hdr.lift), vec3(0.0)), 1.0 / gamma);
}

// Contrast bends the tones away from middle grey, with the slope `contrast`
// there: below it as a power of the distance from black, above it as one of
// the distance from white, so that black and white stay and no channel is cut
// off (a straight line through middle grey cuts every channel below
// 0.18 (1 - 1 / contrast), which turns tinted shadows into one primary).
// Beyond white the colour passes unchanged.
vec3 apply_contrast(vec3 c) {
  const float k = max(hdr.contrast, 1e-3);
  c = max(c, vec3(0.0));
  const vec3 shadows = kMiddleGrey * pow(c / kMiddleGrey, vec3(k));
  const vec3 highlights = 1.0 - (1.0 - kMiddleGrey) * pow(max(1.0 - c, 0.0) / (1.0 - kMiddleGrey), vec3(k)) +
                          max(c - 1.0, 0.0);
  return mix(shadows, highlights, greaterThan(c, vec3(kMiddleGrey)));
}

// 1 inside radius - softness of the distance from the centre (in image widths
// and heights), fading to 0 at radius.
float vignette(vec2 uv) {
  const float d = length(uv - 0.5);
  if (hdr.vignette_softness <= 0.0) return d < hdr.vignette_radius ? 1.0 : 0.0;
  return 1.0 - smoothstep(hdr.vignette_radius - hdr.vignette_softness, hdr.vignette_radius, d);
}

void main() {
  const ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  const ivec2 size = imageSize(scene_final);
  if (any(greaterThanEqual(pixel, size))) return;

  // The composed image holds luminance pre-exposed for the same average.
  const float average_luminance = imageLoad(luminance_average, ivec2(0)).r;
  const float exposure = exposure_scale(average_luminance) / pre_exposure(average_luminance);
  vec3 c = max(imageLoad(scene_composed, pixel).rgb, vec3(0.0)) * exposure;
  c = clamp(tone_map(c), 0.0, 1.0);
  c = lift_gamma_gain(c);
  const float l = luminance(c);
  c = max(mix(vec3(l), c, hdr.saturation), vec3(0.0));
  c = apply_contrast(c);
  c *= vignette((vec2(pixel) + 0.5) / vec2(size));
  imageStore(scene_final, pixel, vec4(encode_srgb != 0u ? srgb_encode(c) : clamp(c, 0.0, 1.0), 1.0));
}
