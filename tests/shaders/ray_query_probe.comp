#version 460
#extension GL_EXT_ray_query : require

// For each probe ray, the distance to the first triangle it hits, or -1.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform accelerationStructureEXT tlas;

struct Probe {
  vec4 origin;     // w unused
  vec4 direction;  // normalised; w unused
};
layout(set = 1, binding = 0) readonly buffer Probes { Probe probes[]; };
layout(set = 1, binding = 1) writeonly buffer Hits { float hit_distance[]; };

layout(push_constant) uniform Push { uint probe_count; } push;

void main() {
  const uint i = gl_GlobalInvocationID.x;
  if (i >= push.probe_count) return;
  rayQueryEXT query;
  rayQueryInitializeEXT(query, tlas, gl_RayFlagsOpaqueEXT, 0xFF, probes[i].origin.xyz, 0.0,
                        probes[i].direction.xyz, 1000.0);
  while (rayQueryProceedEXT(query)) {
  }
  const bool hit = rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT;
  hit_distance[i] = hit ? rayQueryGetIntersectionTEXT(query, true) : -1.0;
}
