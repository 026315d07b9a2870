// Whether a projection matrix can be drawn and unprojected with: finite, with
// a finite inverse that undoes it within rounding, and finite culling planes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <limits>

#include "application/scene/camera_projection.hpp"

namespace velmora::testing {

inline bool all_finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// P P^-1 is the identity within the rounding of the product: each element's
// error stays within a few ulps of the sum of the magnitudes it is made of
// (the usual bound on a product, with room for the inverse's own rounding),
// or below the smallest normal float, where entries round as they underflow.
inline void expect_inverse_undoes(const glm::mat4& p, const glm::mat4& inverse) {
  constexpr float kUlps = 32.0f * std::numeric_limits<float>::epsilon();
  const glm::mat4 product = p * inverse;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float magnitude = 0.0f;
      for (int k = 0; k < 4; ++k) magnitude += std::abs(p[k][r]) * std::abs(inverse[c][k]);
      const float error = std::abs(product[c][r] - (c == r ? 1.0f : 0.0f));
      EXPECT_TRUE(error <= kUlps * magnitude + std::numeric_limits<float>::min())
          << "element [" << c << "][" << r << "] is " << product[c][r];
    }
  }
}

// The same for an inverse taken in double of a product taken in double, as
// the camera system takes the inverse view-projection: it undoes the exact
// product within the rounding of its own entries to float.
inline void expect_inverse_undoes(const glm::dmat4& p, const glm::mat4& inverse) {
  constexpr double kUlps = 32.0 * std::numeric_limits<float>::epsilon();
  const glm::dmat4 product = p * glm::dmat4(inverse);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      double magnitude = 0.0;
      for (int k = 0; k < 4; ++k) magnitude += std::abs(p[k][r]) * std::abs(static_cast<double>(inverse[c][k]));
      const double error = std::abs(product[c][r] - (c == r ? 1.0 : 0.0));
      EXPECT_TRUE(error <= kUlps * magnitude + std::numeric_limits<float>::min())
          << "element [" << c << "][" << r << "] is " << product[c][r];
    }
  }
}

inline void expect_usable_projection(const glm::mat4& proj) {
  ASSERT_TRUE(all_finite(proj)) << "the projection";
  const glm::mat4 inverse = glm::inverse(proj);
  ASSERT_TRUE(all_finite(inverse)) << "the inverse";
  expect_inverse_undoes(proj, inverse);
  const auto planes = application::frustum_planes(proj);
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(planes[i][k])) << "plane " << i;
  }
  // The four sides always keep their normals.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(glm::length(glm::vec3(planes[i])), 1.0f, 1e-5f) << "plane " << i;
}

}  // namespace velmora::testing
