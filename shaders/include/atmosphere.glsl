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

// The two exponential layers' scale heights: air (Rayleigh), aerosols (Mie).
const vec2 kScaleHeights = vec2(kRayleighScaleHeight, kMieScaleHeight);

// Where a ray point lies: its radius r, sqrt(r) and 1 / r, shared by the rays
// through it towards the sun and towards the eye.
struct AtmospherePoint {
  float radius;
  float root_radius;
  float inverse_radius;
};

AtmospherePoint atmosphere_point(vec3 position) {
  AtmospherePoint point;
  point.radius = length(position);
  point.root_radius = sqrt(point.radius);
  point.inverse_radius = 1.0 / point.radius;
  return point;
}

// Columns of the two layers above a point along a ray rising at zenith cosine
// mu >= 0, in units of each scale height H times the density at the point.
// With the ray's height taken to second order in its length this is
// sqrt(pi x / 2) erfcx(y), x = r / H, y = mu sqrt(x / 2) / sin(zenith); erfcx
// is written 2 / (sqrt(pi) (y + sqrt(y^2 + k))), with k = 2 - (2 - 4 / pi) / d,
// d = 1 + 0.718 y + 0.598 y^2, from 4 / pi at y = 0 to 2 as y grows (both
// limits exact, within 0.5 % between): 1 / mu overhead, sqrt(pi x / 2) along
// the horizon. Multiplied out so that it takes one root and one division.
vec2 chapman_rising(AtmospherePoint point, float mu) {
  const float sin2 = max(1.0 - mu * mu, 1e-12);
  const vec2 y = (mu * inversesqrt(sin2) * point.root_radius) * inversesqrt(2.0 * kScaleHeights);
  const vec2 d = 1.0 + 0.718 * y + 0.598 * y * y;
  const vec2 q = (2.0 * sin2 * point.inverse_radius) * kScaleHeights;
  const vec2 n = mu * mu * d + q * (2.0 * d - (2.0 - 4.0 / kAtmospherePi));
  return 2.0 * d / (mu * d + sqrt(n * d));
}

// Ozone column between heights low < high on one leg of a ray whose height
// rate squared (d height / d length)^2 = rate2 + curvature (height - height0)
// is linear in height (second order in the length). Integrated exactly over
// each side of the tent, with g the height rate: the integrals of 1 / g and of
// (height - a) / g over [a, b] are 2 (b - a) / (ga + gb) and
// 2/3 (b - a)^2 (gb + 2 ga) / (ga + gb)^2.
float ozone_leg(float low, float high, float height0, float rate2, float curvature) {
  const vec3 knots = clamp(kOzoneCentre + kOzoneHalfWidth * vec3(-1.0, 0.0, 1.0), low, high);
  const vec3 g = sqrt(max(rate2 + curvature * (knots - height0), 0.0));
  const vec2 span = knots.yz - knots.xy;
  const vec2 inverse_sum = 1.0 / max(g.xy + g.yz, 1e-12);
  const vec2 level = 2.0 * span * inverse_sum;
  const vec2 ramp = (2.0 / 3.0) * span * span * (g.yz + 2.0 * g.xy) * inverse_sum * inverse_sum;
  // Rising from the tent's foot to its peak, falling beyond it.
  const float rising = (knots.x - (kOzoneCentre - kOzoneHalfWidth)) * level.x + ramp.x;
  const float falling = (kOzoneCentre + kOzoneHalfWidth - knots.y) * level.y - ramp.y;
  return (rising + falling) / kOzoneHalfWidth;
}

// Columns (Rayleigh and Mie in metres of air at the ground's density, ozone in
// metres of the layer's peak density) from a point to space along a ray of
// zenith cosine mu; `blocked` when the ray runs into the planet. A ray sinking
// below the local horizon passes its lowest point and rises again: its column
// is twice the horizontal one from there less the rising one it did not travel.
vec3 atmosphere_columns(AtmospherePoint point, float mu, vec2 densities, out bool blocked) {
  const float height = point.radius - kPlanetRadius;
  const float mu2 = mu * mu;
  const float curvature = 2.0 * max(1.0 - mu2, 1e-12) * point.inverse_radius;
  blocked = false;
  float ozone = ozone_leg(height, kAtmosphereRadius - kPlanetRadius, height, mu2, curvature);
  const vec2 rising = densities * kScaleHeights * chapman_rising(point, abs(mu));
  if (mu >= 0.0) return vec3(rising, ozone);
  const float lowest = point.radius * sqrt(1.0 - mu2);
  if (lowest < kPlanetRadius) {
    blocked = true;
    return vec3(0.0);
  }
  const vec2 horizontal = exp(-(lowest - kPlanetRadius) / kScaleHeights) * kScaleHeights *
                          (sqrt(lowest) * sqrt(kAtmospherePi / (2.0 * kScaleHeights)));
  ozone += 2.0 * ozone_leg(height - mu2 / curvature, height, height, mu2, curvature);
  return vec3(2.0 * horizontal - rising, ozone);
}

// Relative densities of air and aerosols at a height.
vec2 exponential_densities(float height) { return exp(-height / kScaleHeights); }

#endif
