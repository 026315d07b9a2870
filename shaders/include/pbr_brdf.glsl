// The lighting model: glTF 2.0's metallic-roughness BRDF (GGX distribution,
// height-correlated Smith visibility, Schlick Fresnel over a Lambert diffuse),
// and the split-sum form of the same model for image-based lighting.
#ifndef VELMORA_PBR_BRDF_GLSL
#define VELMORA_PBR_BRDF_GLSL

const float PI = 3.14159265358979;

// Dielectrics reflect about 4% at normal incidence.
vec3 base_reflectance(vec3 albedo, float metallic) { return mix(vec3(0.04), albedo, metallic); }

// Punctual lights have no size, so a mirror would reflect one into no pixel
// at all: their lobe is kept at least this rough, as real-time engines do
// (Filament floors it at 0.045 too). The image-based part keeps the surface's
// own roughness.
const float MIN_PUNCTUAL_ROUGHNESS = 0.045;

// GGX with alpha = roughness^2, glTF's alpha^2 / (pi ((N.H)^2 (alpha^2 - 1) + 1)^2)
// with 1 - (N.H)^2 written as |N x H|^2: near the peak the written sum cancels
// to float rounding once alpha^2 nears float's epsilon (roughness about 0.1),
// while these two terms each keep their precision. Zero for H below the
// surface (glTF's Heaviside term).
float distribution_ggx(vec3 n, vec3 h, float roughness) {
  const float n_dot_h = dot(n, h);
  if (n_dot_h <= 0.0) return 0.0;
  const float alpha = roughness * roughness;
  const vec3 n_cross_h = cross(n, h);
  const float k = alpha / (dot(n_cross_h, n_cross_h) + n_dot_h * n_dot_h * alpha * alpha);
  return k * k / PI;
}

// The height-correlated Smith masking-shadowing of GGX folded with the
// microfacet denominator, G2 / (4 N.L N.V) (Heitz 2014), as glTF's BRDF and
// the BRDF table use it; alpha = roughness^2. Both cosines are positive.
float visibility_smith_ggx(float n_dot_v, float n_dot_l, float roughness) {
  const float alpha = roughness * roughness;
  const float alpha2 = alpha * alpha;
  const float from_view = n_dot_l * sqrt(n_dot_v * n_dot_v * (1.0 - alpha2) + alpha2);
  const float from_light = n_dot_v * sqrt(n_dot_l * n_dot_l * (1.0 - alpha2) + alpha2);
  return 0.5 / (from_view + from_light);
}

vec3 fresnel_schlick(float cos_theta, vec3 f0) { return f0 + (1.0 - f0) * pow(clamp(1.0 - cos_theta, 0.0, 1.0), 5.0); }

// Fresnel averaged over the lobe of a rough surface, for the ambient terms.
vec3 fresnel_schlick_roughness(float cos_theta, vec3 f0, float roughness) {
  return f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(clamp(1.0 - cos_theta, 0.0, 1.0), 5.0);
}

// Reflected radiance from one light of incoming radiance `radiance` arriving
// from unit direction l, seen from unit direction v, on unit normal n:
// f = (1 - F) c_diff / pi + F D V with c_diff = albedo (1 - metallic), at
// MIN_PUNCTUAL_ROUGHNESS for smoother surfaces.
vec3 direct_brdf(vec3 n, vec3 v, vec3 l, vec3 radiance, vec3 albedo, float metallic, float surface_roughness) {
  const float roughness = max(surface_roughness, MIN_PUNCTUAL_ROUGHNESS);
  const float n_dot_l = dot(n, l);
  if (n_dot_l <= 0.0) return vec3(0.0);
  // v = -l puts the light straight behind the surface as the viewer sees it
  // (N.V = -N.L): nothing is reflected, and there is no half vector. glTF's
  // BRDF agrees: H.V is 0 for every H then, so its Heaviside term drops the
  // specular and Fresnel is 1, which leaves no diffuse.
  const vec3 half_sum = v + l;
  const float half_length2 = dot(half_sum, half_sum);
  if (half_length2 < 1e-12) return vec3(0.0);
  const vec3 h = half_sum * inversesqrt(half_length2);
  // A shading normal turned from the viewer (a normal map, or a smooth normal
  // at a silhouette) is lit as seen at grazing.
  const float n_dot_v = max(dot(n, v), 1e-4);
  const float h_dot_v = max(dot(h, v), 0.0);

  const vec3 f = fresnel_schlick(h_dot_v, base_reflectance(albedo, metallic));
  const vec3 specular = f * distribution_ggx(n, h, roughness) * visibility_smith_ggx(n_dot_v, n_dot_l, roughness);
  // Light that the surface reflects at once does not enter it; metals have no diffuse part.
  const vec3 diffuse = (vec3(1.0) - f) * (1.0 - metallic) * albedo / PI;
  return (diffuse + specular) * radiance * n_dot_l;
}

#endif
