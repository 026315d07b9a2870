#pragma once

// The specular half of split-sum image-based light: an environment cube map's
// radiance averaged over the GGX lobe of each roughness, one roughness a mip
// level, computed once when the environment is uploaded so that the lighting
// pass reads a reflection of any roughness with one trilinear fetch.

#include <cstdint>
#include <vector>

#include "graphics/gpu/cube_faces.hpp"

namespace velmora::graphics {

// Six square faces of RGBA floats, in the cube image's layer order, one after the other.
struct CubeLevel {
  uint32_t size = 0;
  std::vector<float> rgba;
};

// Levels of the prefiltered chain of faces of `face_size`: halving down to
// faces of 16 texels, which still resolve the widest lobe, so that roughness
// 1 keeps the direction of the light it reflects; at least two when the face
// has more than one texel.
uint32_t specular_level_count(uint32_t face_size);

// Roughness (glTF's, alpha = roughness^2) prefiltered into level `level` of
// `levels`: level / (levels - 1). The lighting pass reads roughness r at
// lod r * (levels - 1).
float specular_level_roughness(uint32_t level, uint32_t levels);

// The chain of `levels` levels for `faces` (depth 6, float components, at least
// 3 channels): level 0 is the faces themselves (a mirror), and texel n of level
// i holds the environment's radiance weighted over the GGX lobe of that
// level's roughness around n, for a surface seen along its normal (the
// split-sum's assumption: n = v = r): weights D(h) G1(l) in the solid angle of
// l, whose integral against a white environment the BRDF table holds.
// Sampled by GGX importance sampling of the faces' box-filtered mip chain,
// each sample read at the level whose texels match its share of the lobe.
std::vector<CubeLevel> prefilter_specular(const PixelImage& faces, uint32_t levels);

}  // namespace velmora::graphics
