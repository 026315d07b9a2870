#version 460

#include "pbr_brdf.glsl"

// direct_brdf for hand-picked directions: one invocation per case, radiance 1.
layout(local_size_x = 8) in;

struct BrdfCase {
  vec4 normal;                 // xyz
  vec4 view;                   // xyz, unit, surface to eye
  vec4 light;                  // xyz, unit, surface to light
  vec4 albedo_metallic;        // rgb, metallic
  vec4 roughness;              // x
};

layout(set = 0, binding = 0, std430) readonly buffer Cases { BrdfCase cases[]; };
layout(set = 0, binding = 1, std430) writeonly buffer Results { vec4 results[]; };

void main() {
  const uint i = gl_GlobalInvocationID.x;
  if (i >= uint(cases.length())) return;
  const BrdfCase c = cases[i];
  results[i] = vec4(direct_brdf(c.normal.xyz, c.view.xyz, c.light.xyz, vec3(1.0), c.albedo_metallic.rgb,
                                c.albedo_metallic.a, c.roughness.x),
                    1.0);
}
