#version 460

#include "phase_functions.glsl"

// phase_function for every case at every cosine: x runs over the cosines, y
// over the cases; results are row-major by case.
layout(local_size_x = 64) in;

struct PhaseCase {
  int type;
  float parameter;
};

layout(set = 0, binding = 0, std430) readonly buffer Cases { PhaseCase cases[]; };
layout(set = 0, binding = 1, std430) readonly buffer Cosines { float cosines[]; };
layout(set = 0, binding = 2, std430) writeonly buffer Results { float results[]; };

void main() {
  const uint i = gl_GlobalInvocationID.x;
  const uint c = gl_GlobalInvocationID.y;
  const uint count = uint(cosines.length());
  if (i >= count || c >= uint(cases.length())) return;
  results[c * count + i] = phase_function(cases[c].type, cosines[i], cases[c].parameter);
}
