// The lighting model: Cook-Torrance specular (GGX distribution, Smith-Schlick
// geometry, Schlick Fresnel) over a Lambert diffuse, and the split-sum form of
// the same model for image-based lighting.
#ifndef VELMORA_PBR_BRDF_GLSL
#define VELMORA_PBR_BRDF_GLSL

const float PI = 3.14159265358979;

// Dielectrics reflect about 4% at normal incidence.
vec3 base_reflectance(vec3 albedo, float metallic) { return mix(vec3(0.04), albedo, metallic); }

// GGX with alpha = roughness^2.
float distribution_ggx(float n_dot_h, float roughness) {
  const float alpha = roughness * roughness;
  const float alpha2 = alpha * alpha;
  const float d = n_dot_h * n_dot_h * (alpha2 - 1.0) + 1.0;
  return alpha2 / max(PI * d * d, 1e-7);
}

float geometry_schlick(float n_dot_x, float k) { return n_dot_x / (n_dot_x * (1.0 - k) + k); }

// Smith with the Schlick-GGX term; k = (roughness + 1)^2 / 8 for analytic lights.
float geometry_smith(float n_dot_v, float n_dot_l, float roughness) {
  const float r = roughness + 1.0;
  const float k = r * r / 8.0;
  return geometry_schlick(n_dot_v, k) * geometry_schlick(n_dot_l, k);
}

vec3 fresnel_schlick(float cos_theta, vec3 f0) { return f0 + (1.0 - f0) * pow(clamp(1.0 - cos_theta, 0.0, 1.0), 5.0); }

// Fresnel averaged over the lobe of a rough surface, for the ambient terms.
vec3 fresnel_schlick_roughness(float cos_theta, vec3 f0, float roughness) {
  return f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(clamp(1.0 - cos_theta, 0.0, 1.0), 5.0);
}

// Reflected radiance from one light of incoming radiance `radiance` arriving
// from unit direction l, seen from unit direction v, on unit normal n.
vec3 direct_brdf(vec3 n, vec3 v, vec3 l, vec3 radiance, vec3 albedo, float metallic, float roughness) {
  const float n_dot_l = max(dot(n, l), 0.0);
  if (n_dot_l <= 0.0) return vec3(0.0);
  const vec3 h = normalize(v + l);
  const float n_dot_v = max(dot(n, v), 1e-4);
  const float n_dot_h = max(dot(n, h), 0.0);
  const float h_dot_v = max(dot(h, v), 0.0);

  const vec3 f0 = base_reflectance(albedo, metallic);
  const vec3 f = fresnel_schlick(h_dot_v, f0);
  const float d = distribution_ggx(n_dot_h, roughness);
  const float g = geometry_smith(n_dot_v, n_dot_l, roughness);
  const vec3 specular = d * g * f / (4.0 * n_dot_v * n_dot_l + 1e-4);
  // Light that the surface reflects at once does not enter it; metals have no diffuse part.
  const vec3 kd = (vec3(1.0) - f) * (1.0 - metallic);
  return (kd * albedo / PI + specular) * radiance * n_dot_l;
}

#endif
