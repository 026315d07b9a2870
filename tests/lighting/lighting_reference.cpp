#include "lighting/lighting_reference.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/packing.hpp>

#include "foundation/luminance_unit.hpp"
#include "support/punctual_light_reference.hpp"

namespace velmora::testing {

namespace {

constexpr float kPi = 3.14159265358979f;

float ggx(float n_dot_h, float roughness) {
  const float a2 = std::pow(roughness, 4.0f);
  const float d = n_dot_h * n_dot_h * (a2 - 1.0f) + 1.0f;
  return a2 / std::max(kPi * d * d, 1e-7f);
}

float smith(float n_dot_v, float n_dot_l, float roughness) {
  const float k = (roughness + 1.0f) * (roughness + 1.0f) / 8.0f;
  const auto g1 = [k](float x) { return x / (x * (1.0f - k) + k); };
  return g1(n_dot_v) * g1(n_dot_l);
}

glm::vec3 schlick(float cos_theta, glm::vec3 f0) {
  return f0 + (glm::vec3(1.0f) - f0) * std::pow(std::clamp(1.0f - cos_theta, 0.0f, 1.0f), 5.0f);
}

glm::vec3 f0_of(const ReferenceSurface& s) { return glm::mix(glm::vec3(0.04f), s.albedo, s.metallic); }

}  // namespace

glm::vec3 reference_emitted(const ReferenceSurface& s) { return s.emissive * foundation::kLuminanceUnit; }

glm::vec3 reference_direct(const ReferenceSurface& s, glm::vec3 v, glm::vec3 l, glm::vec3 radiance) {
  const glm::vec3 n = glm::normalize(s.normal);
  const float n_dot_l = std::max(glm::dot(n, l), 0.0f);
  if (n_dot_l <= 0.0f) return glm::vec3(0.0f);
  const glm::vec3 h = glm::normalize(v + l);
  const float n_dot_v = std::max(glm::dot(n, v), 1e-4f);
  const glm::vec3 f = schlick(std::max(glm::dot(h, v), 0.0f), f0_of(s));
  const glm::vec3 specular = ggx(std::max(glm::dot(n, h), 0.0f), s.roughness) * smith(n_dot_v, n_dot_l, s.roughness) *
                             f / (4.0f * n_dot_v * n_dot_l + 1e-4f);
  const glm::vec3 kd = (glm::vec3(1.0f) - f) * (1.0f - s.metallic);
  return (kd * s.albedo / kPi + specular) * radiance * n_dot_l;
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
