#version 460
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_ray_query : require

// Deferred lighting that also traces shadow rays to point and spot lights
// through the scene's top-level structure, seeing through the cut-outs of
// alpha-masked surfaces.
#define LIGHTING_RAY_QUERY 1
#include "pbr_lighting.glsl"
