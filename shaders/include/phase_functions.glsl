// Phase functions of the volumetric scattering, by the editor's "Phase Type"
// index. cos_theta is the cosine between the light's travel direction and the
// direction towards the viewer, so 1 is forward scattering.
#ifndef VELMORA_PHASE_FUNCTIONS_GLSL
#define VELMORA_PHASE_FUNCTIONS_GLSL

const float kInvFourPi = 0.07957747154594767;

// The phase function chosen by the editor's "Phase Type" index with its
// constants, which depend on the parameter alone: worked out once, evaluated
// for every light and froxel. Each lobe is scale / (a - b cos)^(3/2) (times
// 1 + alpha cos^2 for Draine's), one inverse square root.
struct PhaseModel {
  int type;  // 0 Henyey-Greenstein, 1 Cornette-Shanks, 2 Schlick, 3 Henyey-Greenstein + Draine
  float scale;
  float a;
  float b;
  float draine_scale;
  float draine_a;
  float draine_b;
  float alpha;
};

// A lobe 1/(4 pi) (1 - g^2) / (1 + g^2 - 2 g cos)^(3/2) times `weight`.
void phase_lobe(float g, float weight, out float scale, out float a, out float b) {
  scale = weight * kInvFourPi * (1.0 - g * g);
  a = 1.0 + g * g;
  b = 2.0 * g;
}

// The parameter is the anisotropy, clamped short of +-1, or for the blend the droplet size.
PhaseModel phase_model(int phase_type, float parameter) {
  PhaseModel model;
  model.type = phase_type == 1 || phase_type == 2 || phase_type == 3 ? phase_type : 0;
  const float g = clamp(parameter, -0.99, 0.99);
  model.draine_scale = 0.0;
  model.draine_a = 1.0;
  model.draine_b = 0.0;
  model.alpha = 0.0;
  phase_lobe(g, 1.0, model.scale, model.a, model.b);
  if (model.type == 1) {
    // Cornette-Shanks: Henyey-Greenstein's lobe times 3/2 (1 + cos^2) / (2 + g^2).
    model.scale *= 1.5 / (2.0 + g * g);
  } else if (model.type == 2) {
    // Schlick's k. The fit passes 1 for g above about 0.94, where 1 - k^2
    // turns negative and the lobe gets a pole; held to g's own bound, the
    // lobe stays positive and normalised, and at the bound peaks as
    // Henyey-Greenstein's does.
    model.b = clamp(1.55 * g - 0.55 * g * g * g, -0.99, 0.99);
  } else if (model.type == 3) {
    // Jendersie and d'Eon, "An Approximate Mie Scattering Function for Fog and
    // Cloud Rendering" (2023): a blend of Henyey-Greenstein and Draine fitted to
    // water droplets of diameter d micrometres; the fit holds for 5 to 50.
    const float d = clamp(parameter, 5.0, 50.0);
    const float g_hg = exp(-0.0990567 / (d - 1.67154));
    const float g_d = exp(-2.20679 / (d + 3.91029) - 0.428934);
    model.alpha = exp(3.62489 - 8.29288 / (d + 5.52825));
    const float w_d = exp(-0.599085 / (d - 0.641583) - 0.665888);
    phase_lobe(g_hg, 1.0 - w_d, model.scale, model.a, model.b);
    phase_lobe(g_d, w_d / (1.0 + model.alpha * (1.0 + 2.0 * g_d * g_d) / 3.0), model.draine_scale, model.draine_a,
               model.draine_b);
  }
  return model;
}

float phase_evaluate(PhaseModel model, float cos_theta) {
  if (model.type == 2) {
    // Schlick's k is kept in b.
    const float schlick = 1.0 - model.b * cos_theta;
    return kInvFourPi * (1.0 - model.b * model.b) / (schlick * schlick);
  }
  const float c2 = cos_theta * cos_theta;
  const float r = inversesqrt(model.a - model.b * cos_theta);
  float phase = model.scale * (r * r * r);
  if (model.type == 1) phase *= 1.0 + c2;
  if (model.type == 3) {
    const float rd = inversesqrt(model.draine_a - model.draine_b * cos_theta);
    phase += model.draine_scale * (1.0 + model.alpha * c2) * (rd * rd * rd);
  }
  return phase;
}

float phase_function(int phase_type, float cos_theta, float parameter) {
  return phase_evaluate(phase_model(phase_type, parameter), cos_theta);
}

#endif
