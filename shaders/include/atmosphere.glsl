// The sky's atmosphere: a spherical planet with air (Rayleigh) and aerosols
// (Mie) thinning out exponentially with height and a tent-shaped ozone layer,
// and the optical depths through it along straight rays in closed form, so
// that the sky needs no march towards the sun.
#ifndef VELMORA_ATMOSPHERE_GLSL
#define VELMORA_ATMOSPHERE_GLSL

const float kAtmospherePi = 3.14159265358979;
const float kPlanetRadius = 6371e3;       // metres
const float kAtmosphereRadius = 6471e3;
const float kRayleighScaleHeight = 8e3;
const float kMieScaleHeight = 1.2e3;
const float kOzoneCentre = 25e3;          // a tent-shaped layer 30 km wide
const float kOzoneHalfWidth = 15e3;

// Distances to the entry and exit of a sphere around the planet centre; (-1, -1) for a miss.
vec2 sphere_hits(vec3 origin, vec3 direction, float radius) {
  const float b = dot(origin, direction);
  const float c = dot(origin, origin) - radius * radius;
  const float discriminant = b * b - c;
  if (discriminant < 0.0) return vec2(-1.0);
  const float root = sqrt(discriminant);
  return vec2(-b - root, -b + root);
}

// Column of an exponential layer of scale height H above radius r along a ray
// rising at zenith cosine mu >= 0, in units of H times the density at r. With
// the ray's height taken to second order in its length this is
// sqrt(pi x / 2) erfcx(y), x = r / H, y = mu sqrt(x / 2) / sin(zenith); erfcx
// is written 2 / (sqrt(pi) (y + sqrt(y^2 + k))), with k from 4 / pi at y = 0 to
// 2 as y grows (both limits exact, within 0.5 % between): 1 / mu overhead,
// sqrt(pi x / 2) along the horizon.
float chapman_rising(float r, float mu, float scale_height) {
  const float sin2 = max(1.0 - mu * mu, 1e-12);
  const float y2 = mu * mu * r / (2.0 * scale_height * sin2);
  const float k = 2.0 - (2.0 - 4.0 / kAtmospherePi) / (1.0 + 0.718 * sqrt(y2) + 0.598 * y2);
  return 2.0 / (mu + sqrt(mu * mu + 2.0 * k * sin2 * scale_height / r));
}

// Ozone column between heights low < high on one leg of a ray whose height
// rate squared (d height / d length)^2 = rate2 + curvature (height - height0)
// is linear in height (second order in the length). Integrated exactly over
// each side of the tent.
float ozone_leg(float low, float high, float height0, float rate2, float curvature) {
  float column = 0.0;
  for (int side = 0; side < 2; ++side) {
    const float a = max(low, kOzoneCentre - kOzoneHalfWidth * float(1 - side));
    const float b = min(high, kOzoneCentre + kOzoneHalfWidth * float(side));
    if (b <= a) continue;
    const float ga = sqrt(max(rate2 + curvature * (a - height0), 0.0));
    const float gb = sqrt(max(rate2 + curvature * (b - height0), 0.0));
    const float sum = max(ga + gb, 1e-12);
    // Integrals of 1 / g and of (height - a) / g over [a, b].
    const float level = 2.0 * (b - a) / sum;
    const float ramp = (2.0 / 3.0) * (b - a) * (b - a) * (gb + 2.0 * ga) / (sum * sum);
    column += side == 0 ? ((a - (kOzoneCentre - kOzoneHalfWidth)) * level + ramp) / kOzoneHalfWidth
                        : ((kOzoneCentre + kOzoneHalfWidth - a) * level - ramp) / kOzoneHalfWidth;
  }
  return column;
}

// Columns (Rayleigh and Mie in metres of air at the ground's density, ozone in
// metres of the layer's peak density) from radius r to space along a ray of
// zenith cosine mu; `blocked` when the ray runs into the planet. A ray sinking
// below the local horizon passes its lowest point and rises again: its column
// is twice the horizontal one from there less the rising one it did not travel.
vec3 atmosphere_columns(float r, float mu, vec2 densities, out bool blocked) {
  const float height = r - kPlanetRadius;
  const float mu2 = mu * mu;
  const float curvature = 2.0 * max(1.0 - mu2, 1e-12) / r;
  blocked = false;
  float ozone = ozone_leg(height, kAtmosphereRadius - kPlanetRadius, height, mu2, curvature);
  const vec2 rising = densities * vec2(kRayleighScaleHeight * chapman_rising(r, abs(mu), kRayleighScaleHeight),
                                       kMieScaleHeight * chapman_rising(r, abs(mu), kMieScaleHeight));
  if (mu >= 0.0) return vec3(rising, ozone);
  const float lowest = r * sqrt(1.0 - mu2);
  if (lowest < kPlanetRadius) {
    blocked = true;
    return vec3(0.0);
  }
  const float lowest_height = lowest - kPlanetRadius;
  const vec2 scale_heights = vec2(kRayleighScaleHeight, kMieScaleHeight);
  const vec2 horizontal = exp(-lowest_height / scale_heights) * scale_heights *
                          sqrt(kAtmospherePi * lowest / (2.0 * scale_heights));
  ozone += 2.0 * ozone_leg(height - mu2 / curvature, height, height, mu2, curvature);
  return vec3(2.0 * horizontal - rising, ozone);
}

// Relative densities of air and aerosols at a height.
vec2 exponential_densities(float height) {
  return exp(-height / vec2(kRayleighScaleHeight, kMieScaleHeight));
}

#endif
