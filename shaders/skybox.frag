#version 460
#extension GL_KHR_shader_subgroup_arithmetic : require
#extension GL_KHR_shader_subgroup_ballot : require
#extension GL_KHR_shader_subgroup_vote : require

#include "atmosphere.glsl"
#include "gpu_records.glsl"
#include "pre_exposure.glsl"
#include "render_params.glsl"

// The sky in the direction of the fragment: sky mode 0 is a single-scattering
// atmosphere (Rayleigh, Mie, ozone absorption) lit by the first directional
// light, or the environment cube map when there is none; sky mode 1 is the
// environment cube map. Alpha 1 marks the sky as drawn for the composition.
layout(location = 0) in vec3 in_direction;
layout(location = 0) out vec4 out_color;

layout(set = 1, binding = 1) readonly buffer DirectionalLights {
  GpuDirectionalLight lights[];
} directional;
layout(set = 2, binding = 1) uniform samplerCube environment_map;
// The metered average luminance that this frame's pre-exposure follows.
layout(set = 2, binding = 2) uniform sampler2D luminance_average;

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

// The view ray is integrated by an 8-point Gauss-Lobatto rule on [0, 1], whose
// first node is the eye and whose last is the ray's end.
const uint kViewNodes = 8;
const float kNodes[kViewNodes] = float[](0.000000000, 0.064129926, 0.204149909, 0.395350391, 0.604649609,
                                         0.795850091, 0.935870074, 1.000000000);
const float kWeights[kViewNodes] = float[](0.017857143, 0.105352114, 0.170561346, 0.206229397, 0.206229397,
                                           0.170561346, 0.105352114, 0.017857143);

vec3 extinction(vec3 columns) {
  return sky.rayleigh * columns.x + sky.mie * kMieExtinction * columns.y + sky.ozone * kOzonePerMetre * columns.z;
}

// The stretch of a view ray that lit air can scatter from: from the eye to the
// ground or to space, cut where the ray enters the planet's shadow (a cylinder
// behind it along the sun), past which no sample is lit; beyond its exit, high
// and far, little is left.
struct ViewRay {
  vec3 direction;
  float end;
  bool hits_ground;
};

const vec3 kViewOrigin = vec3(0.0, kPlanetRadius + kViewerHeight, 0.0);

ViewRay view_ray(vec3 direction, vec3 sun) {
  ViewRay ray;
  ray.direction = direction;
  ray.end = sphere_hits(kViewOrigin, direction, kAtmosphereRadius).y;
  const vec2 ground = sphere_hits(kViewOrigin, direction, kPlanetRadius);
  ray.hits_ground = ground.x > 0.0;
  if (ray.hits_ground) ray.end = ground.x;
  const float along_sun = dot(direction, sun);
  const float origin_along_sun = dot(kViewOrigin, sun);
  const float a = 1.0 - along_sun * along_sun;
  const float b = dot(kViewOrigin, direction) - origin_along_sun * along_sun;
  const float c = dot(kViewOrigin, kViewOrigin) - origin_along_sun * origin_along_sun - kPlanetRadius * kPlanetRadius;
  const float discriminant = b * b - a * c;
  if (discriminant > 0.0 && a > 1e-6) {
    const float shadow = (-b - sqrt(discriminant)) / a;
    if (shadow > 0.0 && shadow < ray.end && origin_along_sun + shadow * along_sun < 0.0) ray.end = shadow;
  }
  return ray;
}

// Light that the air along a view ray scatters towards the eye, before the
// phase functions: Rayleigh and Mie parts.
struct Scattering {
  vec3 rayleigh;
  vec3 mie;
};

// A point of a view ray: its air and aerosol densities, the columns from it to
// space towards the sun and along the ray (taken the other way round along a
// ray that hits the ground), and whether the planet hides the sun from it.
struct RayPoint {
  vec2 density;
  vec3 sun_columns;
  vec3 view_columns;
  bool lit;
};

float view_sign(ViewRay ray) { return ray.hits_ground ? -1.0 : 1.0; }

RayPoint ray_point(ViewRay ray, vec3 sun, float distance) {
  const vec3 position = kViewOrigin + ray.direction * distance;
  const AtmospherePoint at = atmosphere_point(position);
  RayPoint point;
  point.density = exponential_densities(at.radius - kPlanetRadius);
  bool blocked;
  point.sun_columns = atmosphere_columns(at, dot(position, sun) * at.inverse_radius, point.density, blocked);
  point.lit = !blocked;
  point.view_columns = atmosphere_columns(at, view_sign(ray) * dot(position, ray.direction) * at.inverse_radius,
                                          point.density, blocked);
  return point;
}

// Scattering per metre of the view ray at a point: the light that reached it
// from the sun and got through the air back to the eye. The optical depths
// towards the sun and towards the eye come in closed form (atmosphere.glsl):
// the view ray's columns are those from the eye to space less those from the
// point to space.
Scattering scattering_at(ViewRay ray, RayPoint point, vec3 eye_columns) {
  if (!point.lit) return Scattering(vec3(0.0), vec3(0.0));
  const vec3 transmittance =
      exp(-extinction(view_sign(ray) * (eye_columns - point.view_columns) + point.sun_columns));
  return Scattering(point.density.x * transmittance, point.density.y * transmittance);
}

// Where node x of the rule lies on a ray, and the length it stands for. The
// nodes are spaced logarithmically from the eye, at distances scale (e^(x
// span) - 1), span = ln(1 + end / scale): dense near the eye, where the air is
// densest, over the length in which the air thins by e along the ray, and
// sparse far away. Along the horizon that length stops at 50 scale heights.
struct RayNodes {
  float scale;
  float span;
};

RayNodes ray_nodes(ViewRay ray) {
  RayNodes nodes;
  nodes.scale = kRayleighScaleHeight / max(abs(ray.direction.y), 0.02);
  nodes.span = log(1.0 + ray.end / nodes.scale);
  return nodes;
}

float node_distance(RayNodes nodes, uint node) { return nodes.scale * (exp(kNodes[node] * nodes.span) - 1.0); }

float node_weight(RayNodes nodes, uint node, float distance) {
  return kWeights[node] * (distance + nodes.scale) * nodes.span;
}

// The sky changes slowly across a few pixels but for its Mie peak around the
// sun, which the phase functions give per pixel, near the horizon under a low
// sun, where the planet's shadow and the long reddened paths change it fastest
// with height, and where the view ray ends, on the ground or in space. The
// device has no coarser shading rate, so a subgroup of fragments whose
// directions lie within kSharedSpread of their mean, more than kSharedHorizon
// off the horizon when the sun stands lower than kLowSun, and whose rays all
// end within kSharedLengths of their mean length (so all on the ground or all
// in space), integrates one ray, their mean, and shares the work: each
// invocation takes its share of the nodes, the first (the eye) gives every
// other the columns from the eye, and the last the rate at the ray's end, by
// which every fragment moves the sum to the end of its own ray. Every fragment
// applies its own phase. Elsewhere each fragment integrates its own ray.
const float kSharedSpread = 0.9999905;  // cos(0.25 degrees)
const float kSharedHorizon = 0.0523360;  // sin(3 degrees)
const float kLowSun = 0.2079117;         // sin(12 degrees)
const float kSharedLengths = 0.05;

// Single scattering along `integrated`, the fragment's own ray or the ray
// its subgroup shares, in `rounds` rounds over `count` invocations (count *
// rounds >= kViewNodes), the first node (the eye) giving the columns from the
// eye for the others; a shared sum is moved to the end of the fragment's ray.
Scattering single_scattering(ViewRay ray, ViewRay integrated, vec3 sun, bool shares, uint rank, uint count,
                             uint rounds) {
  const RayNodes nodes = ray_nodes(integrated);
  vec3 eye_columns = vec3(0.0);
  Scattering sum = Scattering(vec3(0.0), vec3(0.0));
  Scattering end_rate = Scattering(vec3(0.0), vec3(0.0));
  for (uint round = 0u; round < rounds; ++round) {
    const uint node = rank + round * count;
    const uint slot = min(node, kViewNodes - 1u);
    const float distance = node_distance(nodes, slot);
    const RayPoint point = ray_point(integrated, sun, distance);
    // The first round's first invocation holds the eye. (An if: the software
    // device gives zeros for the same choice written with ?:.)
    if (round == 0u) {
      if (shares) {
        eye_columns = subgroupBroadcastFirst(point.view_columns);
      } else {
        eye_columns = point.view_columns;
      }
    }
    const Scattering at = scattering_at(integrated, point, eye_columns);
    const float weight = node < kViewNodes ? node_weight(nodes, slot, distance) : 0.0;
    sum.rayleigh += weight * at.rayleigh;
    sum.mie += weight * at.mie;
    if (node == kViewNodes - 1u) end_rate = at;
  }
  if (!shares) return sum;
  const float extra = ray.end - integrated.end;
  // Only the invocation that took the last node holds the rate at the end.
  const Scattering total = Scattering(subgroupAdd(sum.rayleigh), subgroupAdd(sum.mie));
  const Scattering end = Scattering(subgroupAdd(end_rate.rayleigh), subgroupAdd(end_rate.mie));
  return Scattering(max(total.rayleigh + extra * end.rayleigh, 0.0), max(total.mie + extra * end.mie, 0.0));
}

Scattering view_scattering(vec3 direction, vec3 sun) {
  const ViewRay ray = view_ray(direction, sun);
  const uvec4 lanes = subgroupBallot(true);
  const uint count = subgroupBallotBitCount(lanes);
  // Lengths signed by where the rays end: within kSharedLengths of their mean
  // they all end alike.
  const float signed_end = ray.hits_ground ? -ray.end : ray.end;
  const vec4 mean = subgroupAdd(vec4(direction, signed_end)) / float(count);
  ViewRay shared_ray;
  shared_ray.direction = normalize(mean.xyz);
  shared_ray.end = abs(mean.w);
  shared_ray.hits_ground = mean.w < 0.0;
  const bool shares = (sun.y > kLowSun || abs(shared_ray.direction.y) > kSharedHorizon) &&
                      subgroupAll(dot(direction, shared_ray.direction) > kSharedSpread &&
                                  abs(signed_end - mean.w) < kSharedLengths * abs(mean.w));
  const uint rank = subgroupBallotExclusiveBitCount(lanes);
  // Sharing, the subgroup's invocations take the nodes in turn; alone, a
  // fragment takes them all.
  const uint group_count = shares ? count : 1u;
  return single_scattering(ray, shares ? shared_ray : ray, sun, shares, shares ? rank : 0u, group_count,
                           (kViewNodes + group_count - 1u) / group_count);
}

vec3 atmosphere(vec3 direction, vec3 sun, vec3 sun_illuminance) {
  const Scattering scattering = view_scattering(direction, sun);
  const float mu = dot(direction, sun);
  const float g = kMieAnisotropy;
  const float mie_base = max(1.0 + g * g - 2.0 * g * mu, 1e-4);
  const float rayleigh_phase = 3.0 / (16.0 * kAtmospherePi) * (1.0 + mu * mu);
  const float mie_phase = 3.0 / (8.0 * kAtmospherePi) * ((1.0 - g * g) * (1.0 + mu * mu)) /
                          ((2.0 + g * g) * mie_base * sqrt(mie_base));
  return sun_illuminance * (rayleigh_phase * sky.rayleigh * scattering.rayleigh + mie_phase * sky.mie * scattering.mie);
}

vec3 environment(vec3 direction) { return textureLod(environment_map, direction, 0.0).rgb; }

void main() {
  const vec3 direction = normalize(in_direction);
  // The sky is stored pre-exposed, as the lit scene is.
  const float exposure = pre_exposure(texelFetch(luminance_average, ivec2(0), 0).r);
  if (sky.sky_mode == 1) {
    // A sun disc in the map can exceed a half float; a device need not clamp the store.
    out_color = vec4(clamp(environment(direction) * exposure, vec3(0.0), vec3(kHalfMax)), 1.0);
    return;
  }
  const GpuDirectionalLight light = directional.lights[0];
  // A scene without a directional light leaves a zero record. With no sun the
  // atmosphere would be black while the image-based light still lights the
  // scene: show the environment it comes from instead.
  const bool has_sun = dot(light.direction, light.direction) > 1e-12;
  vec3 radiance;
  if (has_sun) {
    radiance = atmosphere(direction, normalize(light.direction), light.color * light.intensity);
  } else {
    radiance = environment(direction);
  }
  out_color = vec4(clamp(radiance * exposure, vec3(0.0), vec3(kHalfMax)), 1.0);
}
