// Phase functions of the volumetric scattering, by the editor's "Phase Type"
// index. cos_theta is the cosine between the light's travel direction and the
// direction towards the viewer, so 1 is forward scattering.
#ifndef VELMORA_PHASE_FUNCTIONS_GLSL
#define VELMORA_PHASE_FUNCTIONS_GLSL

const float kInvFourPi = 0.07957747154594767;

float henyey_greenstein(float cos_theta, float g) {
  const float denominator = 1.0 + g * g - 2.0 * g * cos_theta;
  return kInvFourPi * (1.0 - g * g) / (denominator * sqrt(denominator));
}

float cornette_shanks(float cos_theta, float g) {
  const float denominator = 1.0 + g * g - 2.0 * g * cos_theta;
  return 3.0 / (8.0 * 3.14159265358979) * (1.0 - g * g) * (1.0 + cos_theta * cos_theta) /
         ((2.0 + g * g) * denominator * sqrt(denominator));
}

// Schlick's approximation of Henyey-Greenstein.
float schlick_phase(float cos_theta, float g) {
  const float k = 1.55 * g - 0.55 * g * g * g;
  const float denominator = 1.0 - k * cos_theta;
  return kInvFourPi * (1.0 - k * k) / (denominator * denominator);
}

float draine(float cos_theta, float g, float alpha) {
  const float denominator = 1.0 + g * g - 2.0 * g * cos_theta;
  return kInvFourPi * (1.0 - g * g) / (denominator * sqrt(denominator)) * (1.0 + alpha * cos_theta * cos_theta) /
         (1.0 + alpha * (1.0 + 2.0 * g * g) / 3.0);
}

// Jendersie and d'Eon, "An Approximate Mie Scattering Function for Fog and
// Cloud Rendering" (2023): a blend of Henyey-Greenstein and Draine fitted to
// water droplets of diameter d micrometres; the fit holds for 5 to 50.
float henyey_greenstein_draine(float cos_theta, float droplet_size) {
  const float d = clamp(droplet_size, 5.0, 50.0);
  const float g_hg = exp(-0.0990567 / (d - 1.67154));
  const float g_d = exp(-2.20679 / (d + 3.91029) - 0.428934);
  const float alpha = exp(3.62489 - 8.29288 / (d + 5.52825));
  const float w_d = exp(-0.599085 / (d - 0.641583) - 0.665888);
  return (1.0 - w_d) * henyey_greenstein(cos_theta, g_hg) + w_d * draine(cos_theta, g_d, alpha);
}

// 0 Henyey-Greenstein, 1 Cornette-Shanks, 2 Schlick, 3 Henyey-Greenstein +
// Draine (the parameter is then the droplet size); anisotropy clamped short of +-1.
float phase_function(int phase_type, float cos_theta, float parameter) {
  const float g = clamp(parameter, -0.99, 0.99);
  if (phase_type == 1) return cornette_shanks(cos_theta, g);
  if (phase_type == 2) return schlick_phase(cos_theta, g);
  if (phase_type == 3) return henyey_greenstein_draine(cos_theta, parameter);
  return henyey_greenstein(cos_theta, g);
}

#endif
