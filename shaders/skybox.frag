#version 460

#include "gpu_records.glsl"
#include "render_params.glsl"

// The sky in the direction of the fragment: sky mode 0 is a single-scattering
// atmosphere (Rayleigh, Mie, ozone absorption) lit by the first directional
// light; sky mode 1 is the environment cube map. Alpha 1 marks the sky as
// drawn for the composition.
layout(location = 0) in vec3 in_direction;
layout(location = 0) out vec4 out_color;

layout(set = 1, binding = 1) readonly buffer DirectionalLights {
  GpuDirectionalLight lights[];
} directional;
layout(set = 2, binding = 1) uniform samplerCube environment_map;

layout(push_constant) uniform Push {
  SkyboxParams sky;
};

const float kPi = 3.14159265358979;
const float kPlanetRadius = 6371e3;       // metres
const float kAtmosphereRadius = 6471e3;
const float kViewerHeight = 200.0;
const float kRayleighScaleHeight = 8e3;
const float kMieScaleHeight = 1.2e3;
const float kOzoneCentre = 25e3;          // a tent-shaped layer 30 km wide
const float kOzoneHalfWidth = 15e3;
const float kOzonePerMetre = 1e-3;        // the ozone coefficients are given per kilometre
const float kMieExtinction = 1.11;        // Mie extinction over scattering (albedo 0.9)
const float kMieAnisotropy = 0.76;
// The light's intensity is taken as the sun's illuminance, in the units the
// lighting pass lights surfaces with, so sky and scene share one exposure.
// Brighter than a half float holds would store infinity in the sky image.
const float kHalfMax = 65504.0;
const int kViewSamples = 16;
const int kLightSamples = 6;

// Distances to the entry and exit of a sphere around the planet centre; (-1, -1) for a miss.
vec2 sphere_hits(vec3 origin, vec3 direction, float radius) {
  const float b = dot(origin, direction);
  const float c = dot(origin, origin) - radius * radius;
  const float discriminant = b * b - c;
  if (discriminant < 0.0) return vec2(-1.0);
  const float root = sqrt(discriminant);
  return vec2(-b - root, -b + root);
}

// Relative densities of air (Rayleigh), aerosols (Mie) and ozone at a height.
vec3 densities(float height) {
  return vec3(exp(-height / kRayleighScaleHeight), exp(-height / kMieScaleHeight),
              max(0.0, 1.0 - abs(height - kOzoneCentre) / kOzoneHalfWidth));
}

vec3 extinction(vec3 optical_depth) {
  return sky.rayleigh * optical_depth.x + sky.mie * kMieExtinction * optical_depth.y +
         sky.ozone * kOzonePerMetre * optical_depth.z;
}

// Segment i of n along a ray of this length, spaced quadratically: the air is
// densest near the start, where the samples crowd.
vec2 march_segment(int i, int n, float length) {
  const vec2 s = vec2(float(i), float(i + 1)) / float(n);
  return length * s * s;
}

vec3 atmosphere(vec3 direction, vec3 sun, vec3 sun_illuminance) {
  const vec3 origin = vec3(0.0, kPlanetRadius + kViewerHeight, 0.0);
  float end = sphere_hits(origin, direction, kAtmosphereRadius).y;
  const vec2 ground = sphere_hits(origin, direction, kPlanetRadius);
  if (ground.x > 0.0) end = ground.x;

  vec3 view_depth = vec3(0.0);
  vec3 rayleigh_sum = vec3(0.0);
  vec3 mie_sum = vec3(0.0);
  for (int i = 0; i < kViewSamples; ++i) {
    const vec2 segment = march_segment(i, kViewSamples, end);
    const vec3 position = origin + direction * (0.5 * (segment.x + segment.y));
    const vec3 density = densities(length(position) - kPlanetRadius) * (segment.y - segment.x);
    view_depth += density;
    // Sunlight that reaches the sample: none through the planet.
    if (sphere_hits(position, sun, kPlanetRadius).x > 0.0) continue;
    const float light_end = sphere_hits(position, sun, kAtmosphereRadius).y;
    vec3 light_depth = vec3(0.0);
    for (int j = 0; j < kLightSamples; ++j) {
      const vec2 light_segment = march_segment(j, kLightSamples, light_end);
      const vec3 light_position = position + sun * (0.5 * (light_segment.x + light_segment.y));
      light_depth += densities(length(light_position) - kPlanetRadius) * (light_segment.y - light_segment.x);
    }
    const vec3 transmittance = exp(-extinction(view_depth + light_depth));
    rayleigh_sum += density.x * transmittance;
    mie_sum += density.y * transmittance;
  }

  const float mu = dot(direction, sun);
  const float g = kMieAnisotropy;
  const float rayleigh_phase = 3.0 / (16.0 * kPi) * (1.0 + mu * mu);
  const float mie_phase = 3.0 / (8.0 * kPi) * ((1.0 - g * g) * (1.0 + mu * mu)) /
                          ((2.0 + g * g) * pow(max(1.0 + g * g - 2.0 * g * mu, 1e-4), 1.5));
  return sun_illuminance * (rayleigh_phase * sky.rayleigh * rayleigh_sum + mie_phase * sky.mie * mie_sum);
}

void main() {
  const vec3 direction = normalize(in_direction);
  if (sky.sky_mode == 1) {
    out_color = vec4(textureLod(environment_map, direction, 0.0).rgb, 1.0);
    return;
  }
  const GpuDirectionalLight light = directional.lights[0];
  // A scene without a directional light leaves a zero record: light from straight above, unlit.
  const bool has_sun = dot(light.direction, light.direction) > 1e-12;
  const vec3 sun = has_sun ? normalize(light.direction) : vec3(0.0, 1.0, 0.0);
  const vec3 sun_illuminance = has_sun ? light.color * light.intensity : vec3(0.0);
  out_color = vec4(clamp(atmosphere(direction, sun, sun_illuminance), vec3(0.0), vec3(kHalfMax)), 1.0);
}
