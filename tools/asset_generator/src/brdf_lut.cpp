#include "brdf_lut.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <numbers>

#include "parallel.hpp"
#include "quantize.hpp"

namespace velmora::asset_generator {

namespace {

// Van der Corput radical inverse in base 2.
double radical_inverse(std::uint32_t bits) {
  bits = (bits << 16u) | (bits >> 16u);
  bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
  bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
  bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
  bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
  return static_cast<double>(bits) * 0x1.0p-32;
}

// Smith's Lambda for GGX; the height-correlated masking-shadowing is
// 1 / (1 + Lambda(v) + Lambda(l)) (Heitz 2014), as glTF's BRDF has it.
double smith_lambda(double n_dot_x, double alpha) {
  const double cos2 = n_dot_x * n_dot_x;
  return 0.5 * (std::sqrt(1.0 + alpha * alpha * (1.0 - cos2) / cos2) - 1.0);
}

}  // namespace

BrdfIntegrator::BrdfIntegrator(int sample_count) {
  // Hammersley points mapped to the unit disc (radius sqrt(u1), angle 2 pi u2).
  points_.reserve(static_cast<std::size_t>(sample_count));
  for (int i = 0; i < sample_count; ++i) {
    const double radius = std::sqrt((i + 0.5) / sample_count);
    const double angle = 2.0 * std::numbers::pi * radical_inverse(static_cast<std::uint32_t>(i));
    points_.push_back({radius * std::cos(angle), radius * std::sin(angle)});
  }
}

BrdfTerms BrdfIntegrator::integrate(double n_dot_v, double roughness) const {
  // View in the x-z plane, normal along z.
  const glm::dvec3 v(std::sqrt(std::max(0.0, 1.0 - n_dot_v * n_dot_v)), 0.0, n_dot_v);
  const double alpha = roughness * roughness;
  // Smith's exact masking of GGX: the normalisation of the visible-normal density.
  const double lambda_v = smith_lambda(n_dot_v, alpha);
  const double masking_v = 1.0 / (1.0 + lambda_v);

  // Visible normals (Heitz 2018, "Sampling the GGX Distribution of Visible
  // Normals"): in the stretched space where the roughness is 1, pick a point on
  // the projected hemisphere facing the view, then unstretch it. The view has
  // no y component, so the frame is fixed for all samples of this texel.
  const glm::dvec3 stretched = glm::normalize(glm::dvec3(alpha * v.x, 0.0, v.z));
  const glm::dvec3 t1 = v.x > 0.0 ? glm::dvec3(0.0, 1.0, 0.0) : glm::dvec3(1.0, 0.0, 0.0);
  const glm::dvec3 t2 = glm::cross(stretched, t1);
  const double s = 0.5 * (1.0 + stretched.z);

  BrdfTerms sum;
  for (const DiskPoint& point : points_) {
    const double p1 = point.x;
    const double p2 = (1.0 - s) * std::sqrt(std::max(0.0, 1.0 - p1 * p1)) + s * point.y;
    const glm::dvec3 normal = p1 * t1 + p2 * t2 + std::sqrt(std::max(0.0, 1.0 - p1 * p1 - p2 * p2)) * stretched;
    const glm::dvec3 h = glm::normalize(glm::dvec3(alpha * normal.x, alpha * normal.y, std::max(0.0, normal.z)));

    const double v_dot_h = glm::dot(v, h);
    const double n_dot_l = 2.0 * v_dot_h * h.z - v.z;  // l = reflect(-v, h)
    if (n_dot_l <= 0.0 || v_dot_h <= 0.0) {
      continue;
    }
    // With h drawn from the visible normals, f cos / pdf = F G2 / G1(v): bounded
    // even at grazing views, where sampling D alone divides by a vanishing N.V.
    const double weight = 1.0 / (1.0 + lambda_v + smith_lambda(n_dot_l, alpha)) / masking_v;
    const double c = 1.0 - v_dot_h;
    const double fresnel = c * c * c * c * c;
    sum.scale += (1.0 - fresnel) * weight;
    sum.bias += fresnel * weight;
  }
  const double count = static_cast<double>(points_.size());
  return {sum.scale / count, sum.bias / count};
}

BrdfTerms integrate_brdf(double n_dot_v, double roughness, int sample_count) {
  return BrdfIntegrator(sample_count).integrate(n_dot_v, roughness);
}

std::vector<std::uint8_t> make_brdf_lut(int size, int sample_count) {
  const BrdfIntegrator integrator(sample_count);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
  parallel_for(size, [&](int row) {
    const double roughness = texel_centre(row, size);
    for (int column = 0; column < size; ++column) {
      const BrdfTerms terms = integrator.integrate(texel_centre(column, size), roughness);
      std::uint8_t* texel = &rgb[(static_cast<std::size_t>(row) * size + column) * 3];
      texel[0] = to_unorm8(terms.scale);
      texel[1] = to_unorm8(terms.bias);
      texel[2] = 0;
    }
  });
  return rgb;
}

}  // namespace velmora::asset_generator
