#pragma once

// CPU evaluation of the lighting model from its published forms (glTF 2.0's
// BRDF: GGX, height-correlated Smith and Schlick's Fresnel over Lambert; glTF's
// punctual light fall-off and cone), for comparing read-back pixels of "Scene Lit".
// The physics tests check the model itself against what it must satisfy.

#include <glm/glm.hpp>

#include "foundation/gpu_records.hpp"

namespace velmora::testing {

struct ReferenceSurface {
  glm::vec3 albedo{0.0f};
  float metallic = 0.0f;
  glm::vec3 normal{0.0f, 0.0f, 1.0f};
  float roughness = 0.5f;
  glm::vec3 emissive{0.0f};
  float occlusion = 1.0f;
};

// Luminance the surface emits: its relative emissive value in the engine's luminance unit.
glm::vec3 reference_emitted(const ReferenceSurface& s);

// Radiance reflected towards v (unit, surface to eye) from a light of incoming
// radiance `radiance` arriving from unit direction l.
glm::vec3 reference_direct(const ReferenceSurface& s, glm::vec3 v, glm::vec3 l, glm::vec3 radiance);

// glTF's BRDF times N.L in double precision for unit n, v and l: what a
// light of radiance 1 from l reflects towards v.
glm::dvec3 reference_brdf_cosine(glm::dvec3 n, glm::dvec3 v, glm::dvec3 l, glm::dvec3 albedo, double metallic,
                                 double roughness);
// glTF's GGX distribution D(N.H) for a perceptual roughness, in double precision.
double reference_ggx_distribution(double n_dot_h, double roughness);

glm::vec3 reference_directional(const ReferenceSurface& s, glm::vec3 v, const foundation::GpuDirectionalLight& light,
                                float visibility);
glm::vec3 reference_point(const ReferenceSurface& s, glm::vec3 p, glm::vec3 v, const foundation::GpuPointLight& light);
glm::vec3 reference_spot(const ReferenceSurface& s, glm::vec3 p, glm::vec3 v, const foundation::GpuSpotLight& light);

// Image-based light from constant maps: irradiance E around the normal, the
// environment's colour along the reflection, and the table's scale and bias.
struct ReferenceEnvironment {
  glm::vec3 irradiance{0.0f};
  glm::vec3 prefiltered{0.0f};
  glm::vec2 split_sum{0.0f};
  bool diffuse = true;
  bool specular = true;
};
glm::vec3 reference_image_based(const ReferenceSurface& s, glm::vec3 v, const ReferenceEnvironment& environment);

// A value as it comes back from a half-float image.
float half_rounded(float value);
glm::vec3 half_rounded(glm::vec3 value);

}  // namespace velmora::testing
