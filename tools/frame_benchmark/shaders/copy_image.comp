#version 460

// The reference for the frame's passes: a plain full-screen copy, one texel
// read and one written per invocation.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0, rgba16f) uniform readonly image2D source;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D destination;

void main() {
  const ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(pixel, imageSize(destination)))) return;
  imageStore(destination, pixel, imageLoad(source, pixel));
}
