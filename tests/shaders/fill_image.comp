#version 460

// Frame-graph writer: fills a storage image with (value, x, y, 1).
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0, rgba32f) uniform writeonly image2D target;

layout(push_constant) uniform Push {
  float value;
} push;

void main() {
  const ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  if (all(lessThan(pixel, imageSize(target)))) imageStore(target, pixel, vec4(push.value, pixel, 1.0));
}
