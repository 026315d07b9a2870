// What the two mesh shaders of the shadow map share: the light buffers and
// the placement of a vertex through the view and projection of the first
// directional light. The projection has no y flip: shadow-map texel (u, v) is
// clip xy * 0.5 + 0.5. Needs GL_EXT_mesh_shader.
#ifndef VELMORA_SHADOW_CASTER_GLSL
#define VELMORA_SHADOW_CASTER_GLSL

#include "meshlet_geometry.glsl"

layout(set = 1, binding = 0, std430) readonly buffer LightViewProjs { LightViewProj light_view_projs[]; };
layout(set = 1, binding = 1, std430) readonly buffer DirectionalLights { GpuDirectionalLight directional_lights[]; };

LightViewProj shadow_light() {
  // The index comes from a host-written buffer: keep it inside the buffer.
  uint view_projection = min(directional_lights[0].view_projection, uint(light_view_projs.length()) - 1u);
  return light_view_projs[view_projection];
}

vec4 shadow_clip_position(LightViewProj light, MeshDraw draw, uint v) {
  vec3 world = draw_to_world(draw, vertex_positions[v].position);
  return light.proj * (light.view * vec4(world, 1.0));
}

#endif
