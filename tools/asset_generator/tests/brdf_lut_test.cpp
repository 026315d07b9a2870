/*
 * Checks the split-sum BRDF table against a slow brute-force integral. The direct integral vouches
 * for integrate_brdf at chosen texels, and integrate_brdf then vouches for the bytes that
 * make_brdf_lut stores. A last test compares the working sample count with a much larger one.
 * Texel indices become N.V (column) and roughness (row) through texel_centre.
 */
#include "brdf_lut.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "asset_generator.hpp"

namespace velmora::asset_generator {
namespace {

// The split-sum integrals straight from their definition, on a midpoint grid
// over the light direction's hemisphere, without importance sampling:
// scale = integral of D G (1 - Fc) / (4 N.V) dl, bias likewise with Fc, with
// glTF's height-correlated Smith G = 1 / (1 + Lambda(v) + Lambda(l)).
BrdfTerms integrate_directly(double n_dot_v, double roughness) {
  const double alpha = roughness * roughness;
  // Smith Lambda for a cosine c: 0 at c = 1 and unbounded as c nears 0, so c must never be 0.
  const auto lambda = [alpha](double c) { return 0.5 * (std::sqrt(1.0 + alpha * alpha * (1.0 / (c * c) - 1.0)) - 1.0); };
  const double vx = std::sqrt(1.0 - n_dot_v * n_dot_v);
  const double vz = n_dot_v;
  // Midpoints keep theta below pi / 2, so lz stays positive and lambda(lz) finite. Each call
  // visits two million directions.
  constexpr int kTheta = 2000;
  constexpr int kPhi = 1000;  // over [0, pi]; the integrand is symmetric in phi
  const double d_theta = std::numbers::pi / 2.0 / kTheta;
  const double d_phi = std::numbers::pi / kPhi;
  BrdfTerms sum;
  for (int i = 0; i < kTheta; ++i) {
    const double theta = (i + 0.5) * d_theta;
    const double lz = std::cos(theta);
    const double sin_l = std::sin(theta);
    for (int j = 0; j < kPhi; ++j) {
      const double phi = (j + 0.5) * d_phi;
      const double lx = sin_l * std::cos(phi);
      const double ly = sin_l * std::sin(phi);
      double hx = lx + vx;
      double hy = ly;
      double hz = lz + vz;
      const double length = std::sqrt(hx * hx + hy * hy + hz * hz);
      hx /= length;
      hy /= length;
      hz /= length;
      // The view vector lies in the xz plane, so hy adds nothing to the dot product.
      const double v_dot_h = vx * hx + vz * hz;
      const double denominator = hz * hz * (alpha * alpha - 1.0) + 1.0;
      const double d = alpha * alpha / (std::numbers::pi * denominator * denominator);
      const double g = 1.0 / (1.0 + lambda(n_dot_v) + lambda(lz));
      const double fresnel = std::pow(1.0 - v_dot_h, 5.0);
      // The BRDF's 1 / N.L cancels against the cosine of the integral, which leaves only N.V in
      // the divisor. sin_l turns the angle steps into solid angle, and the 2.0 restores the half
      // of phi that is not visited.
      const double weight = d * g / (4.0 * n_dot_v) * sin_l * d_theta * d_phi * 2.0;
      sum.scale += weight * (1.0 - fresnel);
      sum.bias += weight * fresnel;
    }
  }
  return sum;
}

TEST(BrdfLut, MirrorViewedHeadOnReflectsEverything) {
  const std::vector<std::uint8_t> lut = make_brdf_lut(kBrdfLutSize, kBrdfSampleCount);
  // Last column (N.V nearest 1), first row (roughness nearest 0).
  const std::uint8_t* texel = &lut[(kBrdfLutSize - 1) * 3];
  EXPECT_NEAR(texel[0], 255, 2);
  EXPECT_NEAR(texel[1], 0, 2);
  EXPECT_EQ(texel[2], 0);
}

struct BrdfCase {
  int column;
  int row;
};

class BrdfLutEntry : public ::testing::TestWithParam<BrdfCase> {};

// The tolerance is relative, 1% of each term, so a small bias is held as tightly as a large scale.
TEST_P(BrdfLutEntry, MatchesDirectIntegration) {
  const BrdfCase entry = GetParam();
  const double n_dot_v = texel_centre(entry.column, kBrdfLutSize);
  const double roughness = texel_centre(entry.row, kBrdfLutSize);
  const BrdfTerms sampled = integrate_brdf(n_dot_v, roughness, kBrdfSampleCount);
  const BrdfTerms direct = integrate_directly(n_dot_v, roughness);
  EXPECT_NEAR(sampled.scale, direct.scale, 0.01 * direct.scale);
  EXPECT_NEAR(sampled.bias, direct.bias, 0.01 * direct.bias);
}

INSTANTIATE_TEST_SUITE_P(Table, BrdfLutEntry,
                         ::testing::Values(BrdfCase{128, 128}, BrdfCase{40, 200}, BrdfCase{230, 90}, BrdfCase{12, 255},
                                           BrdfCase{250, 250}, BrdfCase{100, 60}));

TEST(BrdfLut, StoresRoundedTermsWithScaleInRedAndBiasInGreen) {
  constexpr int kSize = 16;
  const std::vector<std::uint8_t> lut = make_brdf_lut(kSize, kBrdfSampleCount);
  // The strides reach both edges of the 16 x 16 table: rows 0, 5, 10, 15 and columns 0, 3, up to
  // 15. Exact equality holds only while both sides use the same sample count.
  for (int row = 0; row < kSize; row += 5) {
    for (int column = 0; column < kSize; column += 3) {
      const BrdfTerms terms = integrate_brdf(texel_centre(column, kSize), texel_centre(row, kSize), kBrdfSampleCount);
      const std::uint8_t* texel = &lut[(row * kSize + column) * 3];
      EXPECT_EQ(texel[0], std::lround(terms.scale * 255.0)) << column << ", " << row;
      EXPECT_EQ(texel[1], std::lround(terms.bias * 255.0)) << column << ", " << row;
    }
  }
}

// The sample count must leave the table's noise below half an 8-bit step, or
// the quantised table shows bands and speckles.
TEST(BrdfLut, SampleCountErrorIsBelowHalfAStep) {
  double worst = 0.0;
  for (int row = 0; row < kBrdfLutSize; row += 17) {
    for (int column = 0; column < kBrdfLutSize; column += 17) {
      const double n_dot_v = texel_centre(column, kBrdfLutSize);
      const double roughness = texel_centre(row, kBrdfLutSize);
      const BrdfTerms used = integrate_brdf(n_dot_v, roughness, kBrdfSampleCount);
      // 65536 samples stand in for the converged value.
      const BrdfTerms reference = integrate_brdf(n_dot_v, roughness, 1 << 16);
      worst = std::max({worst, std::abs(used.scale - reference.scale), std::abs(used.bias - reference.bias)});
    }
  }
  // Half a step is about 0.00196 on the 0 to 1 scale.
  EXPECT_LT(worst, 0.5 / 255.0);
}

}  // namespace
}  // namespace velmora::asset_generator
