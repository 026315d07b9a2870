#version 460

// Deferred lighting without ray queries: ray tracing disabled, or no
// top-level structure built yet.
#include "pbr_lighting.glsl"
