/*
 * Evaluates four phase functions on the CPU, chosen by an integer type. Types 0 to 2 read the
 * parameter as an asymmetry, type 3 as a droplet diameter that it turns into the lobes and weight
 * of a blend.
 */
#include "passes/phase_models.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::testing {
namespace {

constexpr float kPi = 3.14159265358979f;

// d * sqrt(d) is d to the power 1.5. With g = 0 the result is 1 / (4 pi), about 0.0796, at every
// angle.
float henyey_greenstein(float c, float g) {
  const float d = 1.0f + g * g - 2.0f * g * c;
  return (1.0f - g * g) / (4.0f * kPi * d * std::sqrt(d));
}

// Draine's (2003) generalisation, normalised by its own integral.
float draine(float c, float g, float alpha) {
  return henyey_greenstein(c, g) * (1.0f + alpha * c * c) / (1.0f + alpha * (1.0f + 2.0f * g * g) / 3.0f);
}

}  // namespace

float phase_model(int type, float c, float parameter) {
  const float g = std::clamp(parameter, -0.99f, 0.99f);
  switch (type) {
    case 1: {
      const float d = 1.0f + g * g - 2.0f * g * c;
      return 3.0f * (1.0f - g * g) * (1.0f + c * c) / (8.0f * kPi * (2.0f + g * g) * d * std::sqrt(d));
    }
    case 2: {
      const float k = 1.55f * g - 0.55f * g * g * g;
      const float d = 1.0f - k * c;
      return (1.0f - k * k) / (4.0f * kPi * d * d);
    }
    // Reads the raw parameter, since g is already clamped below 1. The lower bound of 5 keeps the
    // subtracting denominators positive; w_d runs from about 0.45 at 5 to 0.51 at 50.
    case 3: {
      // The fit of the paper's equations 4 to 7 over the droplet diameter.
      const float size = std::clamp(parameter, 5.0f, 50.0f);
      const float g_hg = std::exp(-0.0990567f / (size - 1.67154f));
      const float g_d = std::exp(-2.20679f / (size + 3.91029f) - 0.428934f);
      const float alpha = std::exp(3.62489f - 8.29288f / (size + 5.52825f));
      const float w_d = std::exp(-0.599085f / (size - 0.641583f) - 0.665888f);
      return (1.0f - w_d) * henyey_greenstein(c, g_hg) + w_d * draine(c, g_d, alpha);
    }
    default:
      return henyey_greenstein(c, g);
  }
}

}  // namespace velmora::testing
