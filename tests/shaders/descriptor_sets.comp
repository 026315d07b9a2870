#version 460
#extension GL_EXT_nonuniform_qualifier : require

// One binding in each of three descriptor sets plus push constants: writes
// base * scale + (x, y, 0, 0) to every pixel, and the first work group copies
// one texel of each of the first `sample_count` array images into the buffer.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0, rgba32f) uniform writeonly image2D target;
layout(set = 1, binding = 0) buffer Data {
  vec4 base;
  vec4 sampled[];
} data;
layout(set = 2, binding = 0) uniform sampler2D textures[];

layout(push_constant) uniform Push {
  vec4 scale;
  uint sample_count;
} push;

void main() {
  const ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  if (all(lessThan(pixel, imageSize(target)))) {
    imageStore(target, pixel, data.base * push.scale + vec4(pixel, 0.0, 0.0));
  }
  const uint index = gl_LocalInvocationIndex;
  if (gl_WorkGroupID.xy == uvec2(0) && index < push.sample_count) {
    data.sampled[index] = textureLod(textures[nonuniformEXT(index)], vec2(0.5), 0.0);
  }
}
