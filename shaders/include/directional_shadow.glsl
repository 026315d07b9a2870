// The directional shadow map's test for a surface point. The light fit spans
// the camera's whole depth range, so a texel covers tens of centimetres and
// the map's depth unit is kilometres: a bias in depth units is either acne or
// metres of missing shadow. The slack is therefore taken in world terms from
// the texel: the receiver's own plane carries its depth to each tap's texel
// centre (where the map stored its occluder's depth), and a small fraction of
// the texel's world size is left for what a plane does not follow (curvature,
// the depth buffer's precision).
#ifndef VELMORA_DIRECTIONAL_SHADOW_GLSL
#define VELMORA_DIRECTIONAL_SHADOW_GLSL

#include "gpu_records.glsl"

// World slack of the comparison, in texel widths.
const float SHADOW_TEXEL_BIAS = 0.5;
// A receiver plane the light grazes steeper than this (|cos| of its normal to
// the light's axis) is taken at this slope; it receives under a tenth of the light.
const float SHADOW_MIN_PLANE_COS = 0.1;

// Position of p in a light's shadow map: xy texture coordinates, z depth.
vec3 light_space_position(LightViewProj light, vec3 p) {
  const vec4 clip = light.proj * light.view * vec4(p, 1.0);
  const vec3 ndc = clip.xyz / clip.w;
  return vec3(ndc.xy * 0.5 + 0.5, ndc.z);
}

// Change of map depth per unit of texture coordinate along the plane through
// the receiver with world normal n. The projection is orthographic: u and
// depth are affine in the light's view x and z.
vec2 receiver_depth_gradient(LightViewProj light, vec3 n) {
  const vec3 view_normal = mat3(light.view) * n;
  const float along_light = view_normal.z >= 0.0 ? max(view_normal.z, SHADOW_MIN_PLANE_COS)
                                                 : min(view_normal.z, -SHADOW_MIN_PLANE_COS);
  // On the plane, dz = -(n.x dx + n.y dy) / n.z; x = 2 u / proj[0][0], depth = proj[2][2] z.
  const vec2 view_slope = -view_normal.xy / along_light;
  return light.proj[2][2] * view_slope * 2.0 / vec2(light.proj[0][0], light.proj[1][1]);
}

// The comparison's slack in map depth: SHADOW_TEXEL_BIAS texel widths of
// world distance, for a map of `size` texels.
float shadow_depth_slack(LightViewProj light, ivec2 size) {
  const vec2 texel_world = 2.0 / (vec2(light.proj[0][0], light.proj[1][1]) * vec2(size));
  return SHADOW_TEXEL_BIAS * max(texel_world.x, texel_world.y) * abs(light.proj[2][2]);
}

// Fraction of the light that reaches p past the shadow map: the comparison
// at the four texels around p, weighted bilinearly, so that a shadow's edge
// is a ramp one texel wide rather than steps or a wider blur (a texel already
// covers tens of centimetres). `facet_normal` is the surface's geometric
// normal (not a normal-mapped one, whose plane the depth buffer does not hold).
float shadow_map_visibility(sampler2D shadow_map, LightViewProj light, vec3 p, vec3 facet_normal) {
  const vec3 coord = light_space_position(light, p);
  // Outside the map nothing was drawn that could cast a shadow.
  if (any(lessThan(coord, vec3(0.0))) || any(greaterThan(coord, vec3(1.0)))) return 1.0;
  const ivec2 size = textureSize(shadow_map, 0);
  const vec2 gradient = receiver_depth_gradient(light, facet_normal);
  const float bias = shadow_depth_slack(light, size);
  const vec2 grid = coord.xy * vec2(size) - 0.5;
  const ivec2 first = ivec2(floor(grid));
  const vec2 weight = grid - vec2(first);
  float lit = 0.0;
  for (int y = 0; y <= 1; ++y) {
    for (int x = 0; x <= 1; ++x) {
      const ivec2 tap = clamp(first + ivec2(x, y), ivec2(0), size - 1);
      const vec2 tap_centre = (vec2(first + ivec2(x, y)) + 0.5) / vec2(size);
      // Only towards the light is the plane followed: where it falls away the
      // point's own depth is the stricter test, and following it there would
      // reach under a neighbouring surface (the floor at a wall's foot).
      const float receiver = coord.z + min(dot(gradient, tap_centre - coord.xy), 0.0);
      const float w = (x == 0 ? 1.0 - weight.x : weight.x) * (y == 0 ? 1.0 - weight.y : weight.y);
      lit += receiver - bias <= texelFetch(shadow_map, tap, 0).r ? w : 0.0;
    }
  }
  return lit;
}

#endif
