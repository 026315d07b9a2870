#version 460

// Lays the sky over the lit scene. The sky image's alpha is its coverage:
// 1 where the sky was drawn, 0 (with black) where geometry hid it.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0, rgba16f) uniform readonly image2D scene_lit;
layout(set = 0, binding = 1, rgba16f) uniform readonly image2D scene_skybox;
layout(set = 0, binding = 2, rgba16f) uniform writeonly image2D scene_composed;

void main() {
  const ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(pixel, imageSize(scene_composed)))) return;
  const vec4 lit = imageLoad(scene_lit, pixel);
  const vec4 sky = imageLoad(scene_skybox, pixel);
  const float coverage = clamp(sky.a, 0.0, 1.0);
  imageStore(scene_composed, pixel, vec4(lit.rgb * (1.0 - coverage) + sky.rgb * coverage, 1.0));
}
