#pragma once

#include <cstdint>
#include <vector>

namespace velmora::asset_generator {

// The split-sum factors of the GGX specular BRDF: the integral over the
// hemisphere of f(l, v) cos(theta_l) is F0 * scale + bias.
struct BrdfTerms {
  double scale = 0.0;
  double bias = 0.0;
};

// GGX distribution with alpha = roughness^2, the height-correlated Smith
// masking-shadowing of glTF's BRDF and Schlick's Fresnel,
// integrated by importance sampling the visible GGX normals over a Hammersley
// set of sample_count points.
BrdfTerms integrate_brdf(double n_dot_v, double roughness, int sample_count);

// The same with its sample points made once, for many texels.
class BrdfIntegrator {
 public:
  explicit BrdfIntegrator(int sample_count);
  BrdfTerms integrate(double n_dot_v, double roughness) const;

 private:
  struct DiskPoint {
    double x;
    double y;
  };
  std::vector<DiskPoint> points_;
};

// The table as 8-bit RGB, size x size, scale in red, bias in green, blue zero.
// Texel (i, j) holds n_dot_v = (i + 0.5) / size and roughness = (j + 0.5) / size:
// u runs along a row, v down the rows (row 0 = roughness near 0), as the
// lighting shader samples it with texture coordinates (N.V, roughness).
std::vector<std::uint8_t> make_brdf_lut(int size, int sample_count);

// The texel-centre coordinate of texel i of n, as above.
inline double texel_centre(int i, int n) { return (i + 0.5) / n; }

}  // namespace velmora::asset_generator
