#version 460

// Frame-graph reader: copies every texel of a sampled image into a buffer.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 0, binding = 1) buffer Texels {
  vec4 texels[];
} result;

void main() {
  const ivec2 size = textureSize(source, 0);
  const ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  if (all(lessThan(pixel, size))) result.texels[pixel.y * size.x + pixel.x] = texelFetch(source, pixel, 0);
}
