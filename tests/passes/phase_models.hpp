#pragma once

// The phase functions the fog offers, as published, for references that light
// a medium: each gives the share of scattered light per steradian at angle
// theta from the direction of travel, and integrates to 1 over the sphere.

namespace velmora::testing {

// 0 Henyey-Greenstein (1941) with asymmetry g; 1 Cornette-Shanks (1992);
// 2 Schlick's approximation of Henyey-Greenstein (Blasi, Le Saec and Schlick,
// 1993); 3 the Henyey-Greenstein and Draine blend of Jendersie and d'Eon (2023)
// for water droplets of diameter `parameter` micrometres (5 to 50). g is
// clamped to [-0.99, 0.99].
float phase_model(int type, float cos_theta, float parameter);

}  // namespace velmora::testing
