// The phase models the fog references use are probability densities over the
// sphere: each integrates to 1, and Henyey-Greenstein's mean cosine is its g.
#include "passes/phase_models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace velmora::testing {
namespace {

constexpr double kPi = 3.14159265358979;

// 2 pi times the integral over cos(theta) from -1 to 1 of p times `weight`,
// by Simpson's rule on pieces that close in on the forward peak at 1.
template <typename Weight>
double over_sphere(int type, float parameter, Weight weight) {
  constexpr int kSteps = 2000;
  const double bounds[] = {-1.0, 0.0, 0.9, 0.99, 0.999, 0.9999, 0.99999, 1.0};
  double total = 0.0;
  for (size_t piece = 0; piece + 1 < std::size(bounds); ++piece) {
    const double a = bounds[piece], b = bounds[piece + 1];
    double sum = 0.0;
    for (int i = 0; i <= kSteps; ++i) {
      const double c = a + (b - a) * i / kSteps;
      const double factor = (i == 0 || i == kSteps) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
      sum += factor * phase_model(type, float(c), parameter) * weight(c);
    }
    total += sum * (b - a) / kSteps / 3.0;
  }
  return 2.0 * kPi * total;
}

struct PhaseCase {
  int type;
  float parameter;
};

TEST(PhaseModels, EachIntegratesToOneOverTheSphere) {
  // Droplets larger than about 10 micrometres peak too sharply for single
  // precision to integrate: their peak's width is near the rounding of its cosine.
  const PhaseCase cases[] = {{0, 0.0f}, {0, 0.6f},  {0, -0.4f}, {1, 0.0f}, {1, -0.4f},
                             {1, 0.7f}, {2, 0.3f},  {2, -0.5f}, {3, 5.0f}, {3, 8.0f}};
  for (const PhaseCase& c : cases) {
    EXPECT_NEAR(over_sphere(c.type, c.parameter, [](double) { return 1.0; }), 1.0, 2e-3)
        << "type " << c.type << " parameter " << c.parameter;
  }
}

TEST(PhaseModels, HenyeyGreensteinsMeanCosineIsItsAsymmetry) {
  for (const float g : {-0.5f, 0.0f, 0.3f, 0.6f}) {
    EXPECT_NEAR(over_sphere(0, g, [](double c) { return c; }), g, 1e-3) << g;
  }
  EXPECT_NEAR(phase_model(0, 0.3f, 0.0f), 1.0 / (4.0 * kPi), 1e-7);  // isotropic
}

}  // namespace
}  // namespace velmora::testing
