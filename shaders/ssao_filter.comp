#version 460

#include "gbuffer.glsl"
#include "gpu_records.glsl"
#include "render_params.glsl"

// Screen-space ambient occlusion at half resolution: a normal-oriented
// hemisphere of samples around each surface point, turned per pixel by the
// 4 by 4 rotation pattern, each sample occluded where the depth buffer holds
// a surface in front of it. Writes 1 for no occlusion, 0 for full.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform Camera {
  PerFrameData camera;
};
layout(set = 1, binding = 0) uniform sampler2D depth_buffer;
layout(set = 1, binding = 1) uniform sampler2D gbuffer_normal_roughness;
layout(set = 1, binding = 2) uniform sampler2D rotation_pattern;
layout(set = 1, binding = 3, r16f) uniform writeonly image2D ambient_occlusion;

layout(push_constant) uniform Push {
  SsaoParams params;
};

const int kSampleCount = 16;

// Directions spread over the hemisphere by the golden angle, lengths growing
// quadratically so that more samples fall near the centre.
vec3 kernel_sample(int i) {
  const float t = (float(i) + 0.5) / float(kSampleCount);
  const float z = 1.0 - 0.85 * t;
  const float r = sqrt(1.0 - z * z);
  const float phi = 2.39996323 * float(i);
  return vec3(r * cos(phi), r * sin(phi), z) * mix(0.1, 1.0, t * t);
}

// Two unit vectors that make a right-handed orthonormal frame with the unit
// vector n (Duff et al., "Building an Orthonormal Basis, Revisited", 2017).
void frame_around(vec3 n, out vec3 first, out vec3 second) {
  const float sign_z = n.z >= 0.0 ? 1.0 : -1.0;
  const float a = -1.0 / (sign_z + n.z);
  const float b = n.x * n.y * a;
  first = vec3(1.0 + sign_z * n.x * n.x * a, sign_z * b, -sign_z * n.x);
  second = vec3(b, sign_z + n.y * n.y * a, -n.y);
}

float view_depth(vec3 world) { return -(camera.view * vec4(world, 1.0)).z; }

vec3 surface_at(ivec2 pixel, ivec2 size, float depth) {
  return world_position_from_depth((vec2(pixel) + 0.5) / vec2(size), depth, camera.inv_viewProj);
}

void main() {
  const ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
  if (any(greaterThanEqual(texel, imageSize(ambient_occlusion)))) return;
  const ivec2 full_size = textureSize(depth_buffer, 0);
  const ivec2 pixel = min(texel * 2, full_size - 1);
  const float depth = texelFetch(depth_buffer, pixel, 0).r;
  if (gbuffer_is_background(depth, camera.proj)) {
    imageStore(ambient_occlusion, texel, vec4(1.0));
    return;
  }
  const vec3 position = surface_at(pixel, full_size, depth);
  const vec3 normal = normalize(texelFetch(gbuffer_normal_roughness, pixel, 0).xyz);

  // The kernel's frame: a fixed frame around the normal, turned in its plane
  // by the pattern's angle, so that every surface keeps the pattern's whole
  // circle of orientations (a direction projected onto the surface would
  // leave a floor or an axis-aligned wall two of them).
  vec2 turn = texelFetch(rotation_pattern, texel % textureSize(rotation_pattern, 0), 0).xy * 2.0 - 1.0;
  turn = dot(turn, turn) > 1e-6 ? normalize(turn) : vec2(1.0, 0.0);
  vec3 first, second;
  frame_around(normal, first, second);
  const vec3 tangent = first * turn.x + second * turn.y;
  const vec3 bitangent = cross(normal, tangent);

  const mat4 view_proj = camera.proj * camera.view;
  const float centre_depth = view_depth(position);
  float occlusion = 0.0;
  for (int i = 0; i < kSampleCount; ++i) {
    const vec3 k = kernel_sample(i);
    const vec3 probe = position + (tangent * k.x + bitangent * k.y + normal * k.z) * params.radius;
    const vec4 clip = view_proj * vec4(probe, 1.0);
    if (clip.w <= 0.0) continue;
    const vec2 uv = clip.xy / clip.w * 0.5 + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0)))) continue;
    const ivec2 probe_pixel = min(ivec2(uv * vec2(full_size)), full_size - 1);
    const float scene_raw = texelFetch(depth_buffer, probe_pixel, 0).r;
    if (gbuffer_is_background(scene_raw, camera.proj)) continue;
    const vec3 scene_point = surface_at(probe_pixel, full_size, scene_raw);
    const float scene_depth = view_depth(scene_point);
    // Only what rises above the surface's own plane can hide its sky: on a
    // flat surface seen at a slant the depth buffer's pixel steps would
    // otherwise read as occluders wherever they exceed the bias.
    if (scene_depth < view_depth(probe) - params.bias && dot(scene_point - position, normal) > params.bias) {
      // Surfaces far in front of the point (another object) occlude less.
      occlusion += clamp(params.radius / max(abs(centre_depth - scene_depth), 1e-4), 0.0, 1.0);
    }
  }
  occlusion /= float(kSampleCount);

  // The occlusion fades out with distance between the configured planes;
  // "show" draws it at full strength, without that fade or the attenuation.
  const float distance = clamp((centre_depth - params.near_plane) / (params.far_plane - params.near_plane), 0.0, 1.0);
  const float fade = clamp(1.0 - distance * params.distance_scale, 0.0, 1.0);
  const float strength = (params.show_ssao & 0xFFu) != 0u ? 1.0 : params.attenuation_scale * fade;
  imageStore(ambient_occlusion, texel, vec4(clamp(1.0 - params.scale * strength * occlusion, 0.0, 1.0)));
}
