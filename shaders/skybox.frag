#version 460

#include "atmosphere.glsl"
#include "gpu_records.glsl"
#include "render_params.glsl"

// The sky in the direction of the fragment: sky mode 0 is a single-scattering
// atmosphere (Rayleigh, Mie, ozone absorption) lit by the first directional
// light, or the environment cube map when there is none; sky mode 1 is the
// environment cube map. Alpha 1 marks the sky as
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

const float kViewerHeight = 200.0;
const float kOzonePerMetre = 1e-3;        // the ozone coefficients are given per kilometre
const float kMieExtinction = 1.11;        // Mie extinction over scattering (albedo 0.9)
const float kMieAnisotropy = 0.76;
// The light's intensity is taken as the sun's illuminance, in the units the
// lighting pass lights surfaces with, so sky and scene share one exposure.
// Brighter than a half float holds would store infinity in the sky image.
const float kHalfMax = 65504.0;

// Gauss-Legendre nodes and weights on [0, 1]. The view ray is sampled at
// length * node^2, which crowds the samples near the eye, where the air is
// densest, and keeps the integrand smooth enough for nine of them.
const int kViewSamples = 9;
const float kNodes[kViewSamples] = float[](0.015919880, 0.081984446, 0.193314284, 0.337873288, 0.5,
                                           0.662126712, 0.806685716, 0.918015554, 0.984080120);
const float kWeights[kViewSamples] = float[](0.040637194, 0.090324080, 0.130305348, 0.156173539, 0.165119678,
                                             0.156173539, 0.130305348, 0.090324080, 0.040637194);

vec3 extinction(vec3 columns) {
  return sky.rayleigh * columns.x + sky.mie * kMieExtinction * columns.y + sky.ozone * kOzonePerMetre * columns.z;
}

// Single scattering along the view ray: at every sample the light that reached
// it from the sun (none inside the planet's shadow) and got through the air back
// to the eye. The optical depths towards the sun and towards the eye come in
// closed form (atmosphere.glsl); the view ray's columns are those from the eye
// to space less those from the sample to space, taken the other way round
// along a ray that hits the ground.
vec3 atmosphere(vec3 direction, vec3 sun, vec3 sun_illuminance) {
  const vec3 origin = vec3(0.0, kPlanetRadius + kViewerHeight, 0.0);
  float end = sphere_hits(origin, direction, kAtmosphereRadius).y;
  const vec2 ground = sphere_hits(origin, direction, kPlanetRadius);
  const bool hits_ground = ground.x > 0.0;
  if (hits_ground) end = ground.x;
  // Past where the ray enters the planet's shadow (a cylinder behind it along
  // the sun) no sample is lit; beyond its exit, high and far, little is left.
  const float along_sun = dot(direction, sun);
  const float origin_along_sun = dot(origin, sun);
  const float a = 1.0 - along_sun * along_sun;
  const float b = dot(origin, direction) - origin_along_sun * along_sun;
  const float c = dot(origin, origin) - origin_along_sun * origin_along_sun - kPlanetRadius * kPlanetRadius;
  const float discriminant = b * b - a * c;
  if (discriminant > 0.0 && a > 1e-6) {
    const float shadow = (-b - sqrt(discriminant)) / a;
    if (shadow > 0.0 && shadow < end && origin_along_sun + shadow * along_sun < 0.0) end = shadow;
  }

  const float view_sign = hits_ground ? -1.0 : 1.0;
  bool blocked;
  const vec3 origin_columns = atmosphere_columns(atmosphere_point(origin), view_sign * direction.y,
                                                 exponential_densities(kViewerHeight), blocked);
  vec3 rayleigh_sum = vec3(0.0);
  vec3 mie_sum = vec3(0.0);
  for (int i = 0; i < kViewSamples; ++i) {
    const float distance = end * kNodes[i] * kNodes[i];
    const float weight = kWeights[i] * 2.0 * end * kNodes[i];
    const vec3 position = origin + direction * distance;
    const AtmospherePoint point = atmosphere_point(position);
    const vec2 density = exponential_densities(point.radius - kPlanetRadius);
    bool in_shadow;
    const vec3 sun_columns =
        atmosphere_columns(point, dot(position, sun) * point.inverse_radius, density, in_shadow);
    if (in_shadow) continue;
    const vec3 sample_columns =
        atmosphere_columns(point, view_sign * dot(position, direction) * point.inverse_radius, density, blocked);
    const vec3 view_columns = view_sign * (origin_columns - sample_columns);
    const vec3 transmittance = exp(-extinction(view_columns + sun_columns));
    rayleigh_sum += (density.x * weight) * transmittance;
    mie_sum += (density.y * weight) * transmittance;
  }

  const float mu = dot(direction, sun);
  const float g = kMieAnisotropy;
  const float rayleigh_phase = 3.0 / (16.0 * kAtmospherePi) * (1.0 + mu * mu);
  const float mie_phase = 3.0 / (8.0 * kAtmospherePi) * ((1.0 - g * g) * (1.0 + mu * mu)) /
                          ((2.0 + g * g) * pow(max(1.0 + g * g - 2.0 * g * mu, 1e-4), 1.5));
  return sun_illuminance * (rayleigh_phase * sky.rayleigh * rayleigh_sum + mie_phase * sky.mie * mie_sum);
}

vec3 environment(vec3 direction) { return textureLod(environment_map, direction, 0.0).rgb; }

void main() {
  const vec3 direction = normalize(in_direction);
  if (sky.sky_mode == 1) {
    // A sun disc in the map can exceed a half float; a device need not clamp the store.
    out_color = vec4(clamp(environment(direction), vec3(0.0), vec3(kHalfMax)), 1.0);
    return;
  }
  const GpuDirectionalLight light = directional.lights[0];
  // A scene without a directional light leaves a zero record. With no sun the
  // atmosphere would be black while the image-based light still lights the
  // scene: show the environment it comes from instead.
  const bool has_sun = dot(light.direction, light.direction) > 1e-12;
  const vec3 radiance =
      has_sun ? atmosphere(direction, normalize(light.direction), light.color * light.intensity) : environment(direction);
  out_color = vec4(clamp(radiance, vec3(0.0), vec3(kHalfMax)), 1.0);
}
