#version 460
#extension GL_EXT_buffer_reference : require

// Needs no descriptor set: the output buffer comes as a device address.
layout(local_size_x = 64) in;

layout(buffer_reference, std430) buffer Values {
  uint values[];
};

layout(push_constant) uniform Push {
  Values target;
  uint count;
  uint base;
} push;

void main() {
  const uint index = gl_GlobalInvocationID.x;
  if (index < push.count) push.target.values[index] = push.base + index;
}
