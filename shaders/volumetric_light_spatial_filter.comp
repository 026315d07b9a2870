#version 460
#extension GL_KHR_shader_subgroup_basic : require
#extension GL_KHR_shader_subgroup_shuffle_relative : require

#include "volumetric_push_blocks.glsl"

// Smooths the lit froxels within each depth slice with a 3 by 3 binomial
// kernel, edges clamped; with filtering off it copies them unchanged, since
// the integration reads this volume either way. The source function (rgb) is
// light per unit of extinction, so it is averaged weighted by the extinction:
// the light the cells send out is smoothed, not their ratios.
//
// Separably, in registers: a workgroup is one row of eight invocations that
// walks down the eight rows of its 8 by 8 block of a slice, each invocation
// reading its own column once (ten reads for eight rows) and taking its
// neighbours' columns from the next lanes of its subgroup; only the two columns
// beside the block are read again. Twenty reads for 64 cells, not 576.
layout(local_size_x = 8, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler3D light_scattering;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image3D light_scattering_filtered;

layout(push_constant) uniform Push {
  VolumetricSpatialFilterBlock block;
};

const int kBlock = 8;

// A cell as the light it sends out (source times extinction) and its extinction.
vec4 fetch_clamped(ivec2 texel, int slice) {
  const ivec2 last = ivec2(block.grid_size.xy) - 1;
  const vec4 cell = texelFetch(light_scattering, ivec3(clamp(texel, ivec2(0), last), slice), 0);
  return vec4(cell.rgb * cell.a, cell.a);
}

// Back to the source function and extinction.
vec4 source_and_extinction(vec4 sent) { return vec4(sent.a > 0.0 ? sent.rgb / sent.a : vec3(0.0), sent.a); }

void main() {
  const int slice = int(gl_WorkGroupID.z);
  const ivec2 block_origin = ivec2(gl_WorkGroupID.xy) * kBlock;
  // The lanes of one subgroup hold the block's columns in order, when the
  // subgroup is the whole row; otherwise each lane reads its neighbours itself.
  const bool lanes_are_columns = gl_SubgroupSize == uint(kBlock) && gl_NumSubgroups == 1u;
  const int lane = lanes_are_columns ? int(gl_SubgroupInvocationID) : int(gl_LocalInvocationID.x);
  const int x = block_origin.x + lane;
  if (slice >= int(block.grid_size.z)) return;

  if (block.enable_spatial_filtering == 0) {
    for (int row = 0; row < kBlock; ++row) {
      const ivec3 cell = ivec3(x, block_origin.y + row, slice);
      if (all(lessThan(uvec3(cell), block.grid_size))) {
        imageStore(light_scattering_filtered, cell, texelFetch(light_scattering, cell, 0));
      }
    }
    return;
  }

  // Vertical 1-2-1 sums of this lane's column and of the column beside the
  // block that this lane stands next to (left of lane 0, right of the others).
  const int side_x = lane == 0 ? block_origin.x - 1 : block_origin.x + kBlock;
  vec4 own[3];
  vec4 side[3];
  vec4 left_column[3];
  vec4 right_column[3];
  for (int i = 0; i < 2; ++i) {
    const int y = block_origin.y - 1 + i;
    own[i + 1] = fetch_clamped(ivec2(x, y), slice);
    side[i + 1] = fetch_clamped(ivec2(side_x, y), slice);
    if (!lanes_are_columns) {
      left_column[i + 1] = fetch_clamped(ivec2(x - 1, y), slice);
      right_column[i + 1] = fetch_clamped(ivec2(x + 1, y), slice);
    }
  }
  for (int row = 0; row < kBlock; ++row) {
    const int y = block_origin.y + row;
    for (int i = 0; i < 2; ++i) {
      own[i] = own[i + 1];
      side[i] = side[i + 1];
      left_column[i] = left_column[i + 1];
      right_column[i] = right_column[i + 1];
    }
    own[2] = fetch_clamped(ivec2(x, y + 1), slice);
    side[2] = fetch_clamped(ivec2(side_x, y + 1), slice);
    const vec4 centre = own[0] + 2.0 * own[1] + own[2];
    vec4 left;
    vec4 right;
    if (lanes_are_columns) {
      const vec4 beside = side[0] + 2.0 * side[1] + side[2];
      const vec4 from_left = subgroupShuffleUp(centre, 1u);
      const vec4 from_right = subgroupShuffleDown(centre, 1u);
      left = lane == 0 ? beside : from_left;
      right = lane == kBlock - 1 ? beside : from_right;
    } else {
      left_column[2] = fetch_clamped(ivec2(x - 1, y + 1), slice);
      right_column[2] = fetch_clamped(ivec2(x + 1, y + 1), slice);
      left = left_column[0] + 2.0 * left_column[1] + left_column[2];
      right = right_column[0] + 2.0 * right_column[1] + right_column[2];
    }
    const ivec3 cell = ivec3(x, y, slice);
    if (all(lessThan(uvec3(cell), block.grid_size))) {
      imageStore(light_scattering_filtered, cell, source_and_extinction((left + 2.0 * centre + right) * (1.0 / 16.0)));
    }
  }
}
