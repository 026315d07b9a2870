/*
 * Predicts on the CPU the colour a lit pixel should hold, with no pre-exposure applied. The
 * directional, point and spot functions each reduce their light record to a unit direction and an
 * incoming radiance, then hand both to reference_direct, which scales the one BRDF template by
 * that radiance. The same template instantiated in double serves reference_brdf_cosine, so both
 * precisions share one formula. Image-based light takes its own path, from constant maps and a
 * split sum. Nothing keeps state, and emitted, direct and ambient light are separate terms for the
 * caller to add.
 */
#include "lighting/lighting_reference.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/packing.hpp>

#include "foundation/luminance_unit.hpp"
#include "support/punctual_light_reference.hpp"

namespace velmora::testing {

namespace {

// glTF 2.0's BRDF (its Appendix B), term by term as the text defines them,
// with alpha = roughness^2, in the precision of T. chi is the Heaviside
// step: 1 above 0, else 0.
template <typename T>
constexpr T kPi = T(3.14159265358979323846);

template <typename T>
T chi(T x) {
  return x > T(0) ? T(1) : T(0);
}

// Trowbridge-Reitz (GGX) distribution of microfacet normals.
template <typename T>
T ggx_distribution(T n_dot_h, T alpha) {
  const T a2 = alpha * alpha;
  // At n_dot_h 1 this shrinks to a2, so the peak is 1 / (pi a2): alpha 0.25 gives about 5.1. Alpha
  // must be above 0, or that peak becomes 0 / 0.
  const T d = n_dot_h * n_dot_h * (a2 - T(1)) + T(1);
  return a2 * chi(n_dot_h) / (kPi<T> * d * d);
}

// Smith's Lambda of GGX for a direction at cosine c to the normal.
template <typename T>
T smith_lambda(T c, T alpha) {
  // tan^2 comes from the cosine alone, so c must not be 0. With c 0.5 and alpha 1 it is 3, and
  // Lambda is 0.5 (2 - 1) = 0.5.
  const T tan2 = (T(1) - c * c) / (c * c);
  return T(0.5) * (std::sqrt(T(1) + alpha * alpha * tan2) - T(1));
}

// The visibility V = G2 / (4 |N.L| |N.V|) with the height-correlated
// masking-shadowing G2 = chi(H.L) chi(H.V) / (1 + Lambda(v) + Lambda(l)).
template <typename T>
T height_correlated_visibility(T n_dot_l, T n_dot_v, T h_dot_l, T h_dot_v, T alpha) {
  const T g2 = chi(h_dot_l) * chi(h_dot_v) /
               (T(1) + smith_lambda(std::abs(n_dot_v), alpha) + smith_lambda(std::abs(n_dot_l), alpha));
  return g2 / (T(4) * std::abs(n_dot_l) * std::abs(n_dot_v));
}

// f (N.L) for unit n, v and l: f = f_diffuse + f_specular with the metallic
// blend of base colour.
template <typename T>
glm::vec<3, T> gltf_brdf_cosine(glm::vec<3, T> n, glm::vec<3, T> v, glm::vec<3, T> l, glm::vec<3, T> albedo,
                                T metallic, T roughness) {
  using vec = glm::vec<3, T>;
  const T n_dot_l = glm::dot(n, l);
  // Returning here also keeps a zero n_dot_l out of the visibility term's divisor.
  if (n_dot_l <= T(0)) return vec(0);  // the light is behind the surface
  const vec h = glm::normalize(l + v);
  const T n_dot_v = glm::dot(n, v);
  const T v_dot_h = glm::dot(v, h);
  const T alpha = roughness * roughness;
  // Metals lose the diffuse part and take their base colour as f0: albedo 0.8 at metallic 0.5
  // gives c_diff 0.4 and f0 0.42.
  const vec c_diff = glm::mix(albedo, vec(0), metallic);
  const vec f0 = glm::mix(vec(T(0.04)), albedo, metallic);
  const vec fresnel = f0 + (vec(1) - f0) * std::pow(T(1) - std::abs(v_dot_h), T(5));
  const vec f_diffuse = (vec(1) - fresnel) * c_diff / kPi<T>;
  const vec f_specular = fresnel * ggx_distribution(glm::dot(n, h), alpha) *
                         height_correlated_visibility(n_dot_l, n_dot_v, glm::dot(h, l), v_dot_h, alpha);
  return (f_diffuse + f_specular) * n_dot_l;
}

glm::vec3 f0_of(const ReferenceSurface& s) { return glm::mix(glm::vec3(0.04f), s.albedo, s.metallic); }

}  // namespace

glm::vec3 reference_emitted(const ReferenceSurface& s) { return s.emissive * foundation::kLuminanceUnit; }

glm::vec3 reference_direct(const ReferenceSurface& s, glm::vec3 v, glm::vec3 l, glm::vec3 radiance) {
  // Only the normal is normalised here; v and l must arrive as unit vectors.
  return gltf_brdf_cosine(glm::normalize(s.normal), v, l, s.albedo, s.metallic, s.roughness) * radiance;
}

glm::dvec3 reference_brdf_cosine(glm::dvec3 n, glm::dvec3 v, glm::dvec3 l, glm::dvec3 albedo, double metallic,
                                 double roughness) {
  return gltf_brdf_cosine(n, v, l, albedo, metallic, roughness);
}

double reference_ggx_distribution(double n_dot_h, double roughness) {
  // ggx_distribution squares alpha again, so roughness 0.5 becomes alpha 0.25 and a2 0.0625.
  return ggx_distribution(n_dot_h, roughness * roughness);
}

glm::vec3 reference_directional(const ReferenceSurface& s, glm::vec3 v, const foundation::GpuDirectionalLight& light,
                                float visibility) {
  // The direction points from the surface towards the light, the opposite of a spot light's.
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
  // The grazing limit falls with roughness: at f0 0.04 and roughness 0.75 it is 0.25, not 1.
  const glm::vec3 f = f0 + (glm::max(glm::vec3(1.0f - s.roughness), f0) - f0) * std::pow(1.0f - n_dot_v, 5.0f);
  const glm::vec3 kd = (glm::vec3(1.0f) - f) * (1.0f - s.metallic);
  glm::vec3 ambient(0.0f);
  // No division by pi: the irradiance is taken as a cosine-weighted mean radiance.
  if (environment.diffuse) ambient += kd * s.albedo * environment.irradiance;
  if (environment.specular) {
    // Uses f0 rather than f, since the split sum's scale and bias already include the Fresnel
    // term.
    ambient += environment.prefiltered * (f0 * environment.split_sum.x + environment.split_sum.y);
  }
  return ambient;
}

float half_rounded(float value) { return glm::unpackHalf1x16(glm::packHalf1x16(value)); }

glm::vec3 half_rounded(glm::vec3 value) {
  return {half_rounded(value.x), half_rounded(value.y), half_rounded(value.z)};
}

}  // namespace velmora::testing
