// The volumetric froxel grid: view-aligned cells over the screen, spread
// exponentially in view depth between the camera's near and far planes (see
// froxel_depth_range), so
// that near cells are thin and far ones thick. The lighting pass reads the
// integrated volume with integrated_scattering_at(screen uv, froxel_slice(view
// depth)) and applies it with apply_volumetric_scattering.
#ifndef VELMORA_FROXEL_GRID_GLSL
#define VELMORA_FROXEL_GRID_GLSL

#include "camera_depth.glsl"

// The depths the slices run between: the camera's planes, but from a
// positive depth of the grid's own where the near plane is at the eye (an
// orthographic camera's may be 0, or behind it) or so close that the ratio
// of the planes would leave float's range: there the grid starts at 1e-4 of
// the far plane, as the default planes do. Every stage and the lighting
// pass's lookup go through this, so they agree on the slices.
// A tenth of the deepest perspective drawn (a far plane 1e9 times the near
// one), so that every perspective, at that limit too once rounded, has its
// fog from its near plane on.
const float kFroxelMinNearOfFar = 1e-10;
const float kFroxelNearOfFar = 1e-4;

vec2 froxel_depth_range(float znear, float zfar) {
  const float far = max(zfar, 1e-30);
  return vec2(znear > far * kFroxelMinNearOfFar ? znear : far * kFroxelNearOfFar, far);
}

// View depth (distance along the view axis) of a slice coordinate in [0, 1].
float froxel_view_depth(float slice, float znear, float zfar) {
  const vec2 range = froxel_depth_range(znear, zfar);
  return range.x * pow(range.y / range.x, slice);
}

// Slice coordinate in [0, 1] of a view depth; the w texture coordinate.
float froxel_slice(float view_depth, float znear, float zfar) {
  const vec2 range = froxel_depth_range(znear, zfar);
  return clamp(log(max(view_depth, range.x) / range.x) / log(range.y / range.x), 0.0, 1.0);
}

// The rays through the grid's columns, from the inverse view-projection alone:
// the eye is where clip w vanishes. A perspective camera's rays leave the eye
// through points of the plane at NDC depth 0.5, which move linearly with NDC,
// so three of them give every ray; a point at a view depth lies that far along
// the view axis. An orthographic camera's rays are parallel and start on the
// near plane.
struct FroxelRays {
  vec3 eye;
  vec3 forward;
  vec3 through;     // eye to the plane point at NDC (0, 0)
  vec3 through_dx;  // its change per unit of NDC x and y
  vec3 through_dy;
  bool perspective;
};

vec3 froxel_unproject(mat4 inv_view_proj, vec3 ndc) {
  const vec4 h = inv_view_proj * vec4(ndc, 1.0);
  return h.xyz / h.w;
}

FroxelRays froxel_rays(mat4 inv_view_proj) {
  FroxelRays rays;
  const vec4 eye_h = inv_view_proj * vec4(0.0, 0.0, 1.0, 0.0);
  rays.perspective = abs(eye_h.w) > 1e-6 * length(eye_h.xyz);
  rays.eye = eye_h.xyz / (rays.perspective ? eye_h.w : 1.0);
  const vec3 axis = froxel_unproject(inv_view_proj, vec3(0.0, 0.0, 0.5));
  rays.forward = normalize(axis - rays.eye);
  rays.through = axis - rays.eye;
  rays.through_dx = froxel_unproject(inv_view_proj, vec3(1.0, 0.0, 0.5)) - axis;
  rays.through_dy = froxel_unproject(inv_view_proj, vec3(0.0, 1.0, 0.5)) - axis;
  return rays;
}

// The ray through screen uv (v down): the world position at view depth d is
// origin + step * d.
struct FroxelRay {
  vec3 origin;
  vec3 step;
};

FroxelRay froxel_ray(FroxelRays rays, vec2 uv, mat4 inv_view_proj, float znear) {
  const vec2 ndc = uv * 2.0 - 1.0;
  FroxelRay ray;
  if (rays.perspective) {
    const vec3 through = rays.through + ndc.x * rays.through_dx + ndc.y * rays.through_dy;
    ray.origin = rays.eye;
    ray.step = through / dot(through, rays.forward);
  } else {
    const vec3 near = froxel_unproject(inv_view_proj, vec3(ndc, kOrthographicNearDepth));
    ray.step = normalize(froxel_unproject(inv_view_proj, vec3(ndc, 0.5)) - near);
    ray.origin = near - ray.step * znear;
  }
  return ray;
}

// World position at a view depth on the ray through screen uv.
vec3 froxel_world_position(vec2 uv, float view_depth, mat4 inv_view_proj, float znear) {
  const FroxelRay ray = froxel_ray(froxel_rays(inv_view_proj), uv, inv_view_proj, znear);
  return ray.origin + ray.step * view_depth;
}

// The injection and scattering passes keep one workgroup per 8 by 8 cells of a
// slice in their dispatch, but a workgroup is one row of eight invocations and
// each invocation walks eight cells in depth, so that what is the same along a
// ray (and for the whole frame) is worked out once for eight cells. Workgroup
// (x, y, z) covers columns 8x .. 8x + 7 of row 8y + z % 8, slices 8 (z / 8) on.
const int kFroxelCellsPerInvocation = 8;

ivec3 froxel_walk_start(uvec3 workgroup, uint lane) {
  return ivec3(int(workgroup.x) * 8 + int(lane), int(workgroup.y) * 8 + int(workgroup.z % 8u),
               int(workgroup.z / 8u) * kFroxelCellsPerInvocation);
}

// Screen uv and slice of a froxel cell's centre, the slice moved by `jitter` cells.
vec3 froxel_cell_coordinate(ivec3 cell, uvec3 grid_size, float jitter) {
  return vec3((vec2(cell.xy) + 0.5) / vec2(grid_size.xy), (float(cell.z) + 0.5 + jitter) / float(grid_size.z));
}

// Per-cell depth offsets in (-noise_scale / 2, noise_scale / 2) of the cells an
// invocation walks from `start`, changing every frame: blue noise from the
// texture (noise type 0) or interleaved gradient noise (1). The texture holds
// four independent blue-noise channels, so one texel serves four cells of the
// column, each its own channel.
const int kFroxelCellsPerNoiseTexel = 4;

void froxel_jitters(ivec3 start, uint frame, float noise_scale, int noise_type, sampler2D blue_noise,
                    out float jitter[kFroxelCellsPerInvocation]) {
  if (noise_type == 1) {
    const float frame_phase = float(frame % 64u);
    for (int i = 0; i < kFroxelCellsPerInvocation; ++i) {
      const vec2 p = vec2(start.xy) + vec2(float(start.z + i) * 7.0 + frame_phase * 5.588238);
      jitter[i] = (fract(52.9829189 * fract(dot(p, vec2(0.06711056, 0.00583715)))) - 0.5) * noise_scale;
    }
    return;
  }
  const ivec2 size = textureSize(blue_noise, 0);
  const int shift = int(frame % 64u);
  for (int k = 0; k < kFroxelCellsPerInvocation; k += kFroxelCellsPerNoiseTexel) {
    const int z = start.z + k;
    const ivec2 texel = (start.xy + ivec2(z * 17 + shift * 37, z * 29 + shift * 23)) % size;
    const vec4 noise = texelFetch(blue_noise, texel, 0);
    for (int c = 0; c < kFroxelCellsPerNoiseTexel; ++c) jitter[k + c] = (noise[c] - 0.5) * noise_scale;
  }
}

// The integrated volume at screen uv up to slice coordinate `slice`. Texel k
// holds the integral from the near plane to its cell's far face, slice
// (k + 1) / n, so the lookup sits half a cell nearer than the slice; in front
// of the first far face the fog thins linearly to clear air at the near plane.
vec4 integrated_scattering_at(sampler3D integrated, vec2 uv, float slice) {
  const float slices = float(textureSize(integrated, 0).z);
  const float faces = slice * slices;
  if (faces < 1.0) return mix(vec4(0.0, 0.0, 0.0, 1.0), texture(integrated, vec3(uv, 0.5 / slices)), faces);
  return texture(integrated, vec3(uv, (faces - 0.5) / slices));
}

// Scene colour seen through the fog up to its depth: integrated holds the
// in-scattered light (rgb, pre-exposed; the colour must be too) and the
// transmittance (a).
vec3 apply_volumetric_scattering(vec3 color, vec4 integrated) { return color * integrated.a + integrated.rgb; }

#endif
