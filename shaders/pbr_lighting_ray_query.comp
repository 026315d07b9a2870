#version 460
#extension GL_EXT_ray_query : require

// Deferred lighting that also traces shadow rays to point and spot lights
// through the scene's top-level structure.
#define LIGHTING_RAY_QUERY 1
#include "pbr_lighting.glsl"
