// The volumetric froxel grid: view-aligned cells over the screen, spread
// exponentially in view depth between the camera's near and far planes, so
// that near cells are thin and far ones thick. The lighting pass samples the
// integrated volume at (screen uv, froxel_slice(view depth)) and applies it
// with apply_volumetric_scattering.
#ifndef VELMORA_FROXEL_GRID_GLSL
#define VELMORA_FROXEL_GRID_GLSL

// View depth (distance along the view axis) of a slice coordinate in [0, 1].
float froxel_view_depth(float slice, float znear, float zfar) { return znear * pow(zfar / znear, slice); }

// Slice coordinate in [0, 1] of a view depth; the w texture coordinate.
float froxel_slice(float view_depth, float znear, float zfar) {
  return clamp(log(max(view_depth, znear) / znear) / log(zfar / znear), 0.0, 1.0);
}

// World position at a view depth on the ray through screen uv (v down), from
// the inverse view-projection alone: the eye is where clip w vanishes. An
// orthographic camera has parallel rays that start on the near plane.
vec3 froxel_world_position(vec2 uv, float view_depth, mat4 inv_view_proj, float znear) {
  const vec2 ndc = uv * 2.0 - 1.0;
  const vec4 eye_h = inv_view_proj * vec4(0.0, 0.0, 1.0, 0.0);
  const vec4 axis_h = inv_view_proj * vec4(0.0, 0.0, 0.5, 1.0);
  const vec4 pixel_h = inv_view_proj * vec4(ndc, 0.5, 1.0);
  const vec3 axis = axis_h.xyz / axis_h.w;
  const vec3 through = pixel_h.xyz / pixel_h.w;
  if (abs(eye_h.w) > 1e-6 * length(eye_h.xyz)) {
    const vec3 eye = eye_h.xyz / eye_h.w;
    const vec3 forward = normalize(axis - eye);
    const vec3 ray = normalize(through - eye);
    return eye + ray * (view_depth / dot(ray, forward));
  }
  const vec4 near_h = inv_view_proj * vec4(ndc, 0.0, 1.0);
  const vec3 forward = normalize(axis - near_h.xyz / near_h.w);
  return near_h.xyz / near_h.w + forward * (view_depth - znear);
}

// Screen uv and slice of a froxel cell's centre, the slice moved by `jitter` cells.
vec3 froxel_cell_coordinate(ivec3 cell, uvec3 grid_size, float jitter) {
  return vec3((vec2(cell.xy) + 0.5) / vec2(grid_size.xy), (float(cell.z) + 0.5 + jitter) / float(grid_size.z));
}

// Per-cell depth offset in (-noise_scale / 2, noise_scale / 2) of a cell,
// changing every frame: blue noise from the texture (noise type 0) or
// interleaved gradient noise (1).
float froxel_jitter(ivec3 cell, uint frame, float noise_scale, int noise_type, sampler2D blue_noise) {
  float noise;
  if (noise_type == 1) {
    const vec2 p = vec2(cell.xy) + vec2(float(cell.z) * 7.0 + float(frame % 64u) * 5.588238);
    noise = fract(52.9829189 * fract(dot(p, vec2(0.06711056, 0.00583715))));
  } else {
    const ivec2 size = textureSize(blue_noise, 0);
    const ivec2 offset = ivec2(cell.z * 17 + int(frame % 64u) * 37, cell.z * 29 + int(frame % 64u) * 23);
    noise = texelFetch(blue_noise, (cell.xy + offset) % size, 0).r;
  }
  return (noise - 0.5) * noise_scale;
}

// Scene colour seen through the fog up to its depth: integrated holds the
// in-scattered light (rgb) and the transmittance (a).
vec3 apply_volumetric_scattering(vec3 color, vec4 integrated) { return color * integrated.a + integrated.rgb; }

#endif
