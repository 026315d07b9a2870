#version 460
#extension GL_EXT_ray_query : require

// For each probe ray, what its first triangle is to a ray that leaves the
// geometry's own flags in force: the instance's custom index when the
// triangle is non-opaque (a candidate, left unconfirmed), -2 when it is
// opaque (committed at once), -1 when the ray meets nothing.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform accelerationStructureEXT tlas;

struct Probe {
  vec4 origin;     // w unused
  vec4 direction;  // normalised; w unused
};
layout(set = 1, binding = 0) readonly buffer Probes { Probe probes[]; };
layout(set = 1, binding = 1) writeonly buffer Hits { float result[]; };

layout(push_constant) uniform Push { uint probe_count; } push;

void main() {
  const uint i = gl_GlobalInvocationID.x;
  if (i >= push.probe_count) return;
  rayQueryEXT query;
  rayQueryInitializeEXT(query, tlas, gl_RayFlagsNoneEXT, 0xFF, probes[i].origin.xyz, 0.0, probes[i].direction.xyz,
                        1000.0);
  float seen = -1.0;
  while (rayQueryProceedEXT(query)) {
    if (rayQueryGetIntersectionTypeEXT(query, false) == gl_RayQueryCandidateIntersectionTriangleEXT) {
      seen = float(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false));
    }
  }
  if (rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT) seen = -2.0;
  result[i] = seen;
}
