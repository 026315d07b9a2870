#version 460

// Copies the draw command count and the group count buffers (four words
// each) into slot `slot` of a snapshot buffer, so a test can see what one
// chain left before the next chain overwrites them.
layout(local_size_x = 1) in;

layout(set = 0, binding = 0, std430) readonly buffer DrawCommandCount { uint count_words[4]; };
layout(set = 0, binding = 1, std430) readonly buffer GroupCount { uint group_words[4]; };
layout(set = 0, binding = 2, std430) writeonly buffer Snapshot { uint snapshot[]; };

layout(push_constant) uniform Push { uint slot; } push;

void main() {
  for (uint i = 0u; i < 4u; ++i) {
    snapshot[push.slot * 8u + i] = count_words[i];
    snapshot[push.slot * 8u + 4u + i] = group_words[i];
  }
}
