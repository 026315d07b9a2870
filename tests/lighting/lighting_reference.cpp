#include "lighting/lighting_reference.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/packing.hpp>

#include "foundation/luminance_unit.hpp"
#include "support/punctual_light_reference.hpp"

namespace velmora::testing {

namespace {

constexpr float kPi = 3.14159265358979f;

// glTF 2.0's BRDF (its Appendix B), term by term as the text defines them,
// with alpha = roughness^2. chi is the Heaviside step: 1 above 0, else 0.
float chi(float x) { return x > 0.0f ? 1.0f : 0.0f; }

// Trowbridge-Reitz (GGX) distribution of microfacet normals.
float ggx_distribution(float n_dot_h, float alpha) {
  const float a2 = alpha * alpha;
  const float d = n_dot_h * n_dot_h * (a2 - 1.0f) + 1.0f;
  return a2 * chi(n_dot_h) / (kPi * d * d);
}

// Smith's Lambda of GGX for a direction at cosine c to the normal.
float smith_lambda(float c, float alpha) {
  const float tan2 = (1.0f - c * c) / (c * c);
  return 0.5f * (std::sqrt(1.0f + alpha * alpha * tan2) - 1.0f);
}

// The visibility V = G2 / (4 |N.L| |N.V|) with the height-correlated
// masking-shadowing G2 = chi(H.L) chi(H.V) / (1 + Lambda(v) + Lambda(l)).
float height_correlated_visibility(float n_dot_l, float n_dot_v, float h_dot_l, float h_dot_v, float alpha) {
  const float g2 = chi(h_dot_l) * chi(h_dot_v) /
                   (1.0f + smith_lambda(std::abs(n_dot_v), alpha) + smith_lambda(std::abs(n_dot_l), alpha));
  return g2 / (4.0f * std::abs(n_dot_l) * std::abs(n_dot_v));
}

glm::vec3 f0_of(const ReferenceSurface& s) { return glm::mix(glm::vec3(0.04f), s.albedo, s.metallic); }

}  // namespace

glm::vec3 reference_emitted(const ReferenceSurface& s) { return s.emissive * foundation::kLuminanceUnit; }

glm::vec3 reference_direct(const ReferenceSurface& s, glm::vec3 v, glm::vec3 l, glm::vec3 radiance) {
  const glm::vec3 n = glm::normalize(s.normal);
  const float n_dot_l = glm::dot(n, l);
  if (n_dot_l <= 0.0f) return glm::vec3(0.0f);  // the light is behind the surface
  const glm::vec3 h = glm::normalize(l + v);
  const float n_dot_v = glm::dot(n, v);
  const float v_dot_h = glm::dot(v, h);
  const float alpha = s.roughness * s.roughness;

  // f = f_diffuse + f_specular with the metallic blend of base colour.
  const glm::vec3 c_diff = glm::mix(s.albedo, glm::vec3(0.0f), s.metallic);
  const glm::vec3 f0 = f0_of(s);
  const glm::vec3 fresnel = f0 + (glm::vec3(1.0f) - f0) * std::pow(1.0f - std::abs(v_dot_h), 5.0f);
  const glm::vec3 f_diffuse = (glm::vec3(1.0f) - fresnel) * c_diff / kPi;
  const glm::vec3 f_specular = fresnel * ggx_distribution(glm::dot(n, h), alpha) *
                               height_correlated_visibility(n_dot_l, n_dot_v, glm::dot(h, l), v_dot_h, alpha);
  return (f_diffuse + f_specular) * radiance * n_dot_l;
}

glm::vec3 reference_directional(const ReferenceSurface& s, glm::vec3 v, const foundation::GpuDirectionalLight& light,
                                float visibility) {
  return reference_direct(s, v, glm::normalize(light.direction), light.color * light.intensity * visibility);
}

glm::vec3 reference_point(const ReferenceSurface& s, glm::vec3 p, glm::vec3 v, const foundation::GpuPointLight& light) {
  const glm::vec3 to_light = light.position - p;
  const float distance = glm::length(to_light);
  return reference_direct(s, v, to_light / distance,
                          light.color * light.intensity * punctual_attenuation(distance, light.range));
}

glm::vec3 reference_spot(const ReferenceSurface& s, glm::vec3 p, glm::vec3 v, const foundation::GpuSpotLight& light) {
  const glm::vec3 to_light = light.position - p;
  const float distance = glm::length(to_light);
  const glm::vec3 l = to_light / distance;
  const float cone =
      punctual_cone(glm::dot(-l, glm::normalize(light.direction)), light.inner_cone_cos, light.outer_cone_cos);
  return reference_direct(s, v, l, light.color * light.intensity * punctual_attenuation(distance, light.range) * cone);
}

glm::vec3 reference_image_based(const ReferenceSurface& s, glm::vec3 v, const ReferenceEnvironment& environment) {
  const glm::vec3 n = glm::normalize(s.normal);
  const float n_dot_v = std::clamp(glm::dot(n, v), 0.0f, 1.0f);
  const glm::vec3 f0 = f0_of(s);
  const glm::vec3 f = f0 + (glm::max(glm::vec3(1.0f - s.roughness), f0) - f0) * std::pow(1.0f - n_dot_v, 5.0f);
  const glm::vec3 kd = (glm::vec3(1.0f) - f) * (1.0f - s.metallic);
  glm::vec3 ambient(0.0f);
  if (environment.diffuse) ambient += kd * s.albedo * environment.irradiance;
  if (environment.specular) {
    ambient += environment.prefiltered * (f0 * environment.split_sum.x + environment.split_sum.y);
  }
  return ambient;
}

float half_rounded(float value) { return glm::unpackHalf1x16(glm::packHalf1x16(value)); }

glm::vec3 half_rounded(glm::vec3 value) {
  return {half_rounded(value.x), half_rounded(value.y), half_rounded(value.z)};
}

}  // namespace velmora::testing
