#version 460
#extension GL_EXT_buffer_reference : require

#include "gpu_records.glsl"
#include "luminance_unit.glsl"
#include "render_params.glsl"

// Writes one of each shared record, every field (padding too) set to the next
// value of a counter in declaration order, so that the C++ side can check each
// field by name. Bytes and halves take the counter's low bits.
layout(local_size_x = 1) in;

layout(buffer_reference, std430) buffer Records {
  layout(offset = 0) GpuVertexPosition vertex_position;
  layout(offset = 64) GpuVertexData vertex_data;
  layout(offset = 128) Meshlet meshlet;
  layout(offset = 192) MeshDraw mesh_draw;
  layout(offset = 272) TracedSurface traced_surface;
  layout(offset = 320) MaterialConstants material;
  layout(offset = 384) GpuDirectionalLight directional_light;
  layout(offset = 448) GpuPointLight point_light;
  layout(offset = 512) GpuSpotLight spot_light;
  layout(offset = 640) LightViewProj light_view_proj;
  layout(offset = 768) PerFrameData per_frame;
};

// The render configuration's blocks, as a push-constant block lays them out.
layout(buffer_reference, std430) buffer Params {
  layout(offset = 0) SkyboxParams skybox;
  layout(offset = 64) SsaoParams ssao;
  layout(offset = 128) HdrParams hdr;
  layout(offset = 256) LuminanceParams luminance;
  layout(offset = 320) LightingParams lighting;
  layout(offset = 448) VolumetricLightingParams volumetric;
};

// The uniform-buffer rules, as the camera's uniform buffer is read.
layout(buffer_reference, std140) buffer UniformFrame {
  PerFrameData per_frame;
};

// The constants both sides spell, as the shaders see them.
layout(buffer_reference, std430) buffer Constants {
  uint no_texture;
  uint no_tangent;
  uint max_mesh_draws;
  uint meshlets_per_task_command;
  uint max_meshlet_task_commands;
  uint max_task_groups_x;
  float luminance_unit;
  uint max_traced_surfaces;
};

layout(push_constant) uniform Push {
  Records records;
  UniformFrame uniform_frame;
  Params params;
  Constants constants;
} push;

uint k = 1;
float f() { return float(k++); }
uint u() { return k++; }
uint b() { return k++ & 0xFFu; }
uint h() { return k++ & 0xFFFFu; }
uint bytes4() {
  uint x = b();
  uint y = b();
  uint z = b();
  return x | (y << 8) | (z << 16) | (b() << 24);
}
uint halves2() {
  uint lo = h();
  return lo | (h() << 16);
}
vec3 f3() {
  float x = f();
  float y = f();
  return vec3(x, y, f());
}
vec4 f4() {
  vec3 xyz = f3();
  return vec4(xyz, f());
}
mat4 m4() {
  vec4 c0 = f4();
  vec4 c1 = f4();
  vec4 c2 = f4();
  return mat4(c0, c1, c2, f4());
}

PerFrameData per_frame_data() {
  PerFrameData d;
  d.view = m4();
  d.inv_view = m4();
  d.proj = m4();
  d.inv_viewProj = m4();
  d.cull_view = m4();
  d.cull_proj = m4();
  d.P00 = f();
  d.P11 = f();
  d.znear = f();
  d.zfar = f();
  for (int i = 0; i < 6; ++i) d.frustum[i] = f4();
  return d;
}

void main() {
  push.records.vertex_position.position = f3();
  push.records.vertex_position.zero = u();

  push.records.vertex_data.normal = bytes4();
  push.records.vertex_data.tangent = bytes4();
  push.records.vertex_data.uv = halves2();
  push.records.vertex_data.zero = u();

  push.records.meshlet.center = f3();
  push.records.meshlet.radius = f();
  push.records.meshlet.cone = bytes4();
  push.records.meshlet.vertex_offset = u();
  push.records.meshlet.triangle_offset = u();
  push.records.meshlet.draw_index = u();
  push.records.meshlet.counts = bytes4();
  push.records.meshlet.zero0 = bytes4();
  push.records.meshlet.zero1 = bytes4();
  push.records.meshlet.zero2 = bytes4();

  push.records.mesh_draw.position = f3();
  push.records.mesh_draw.scale = f();
  push.records.mesh_draw.rotation = f4();
  push.records.mesh_draw.center = f3();
  push.records.mesh_draw.radius = f();
  push.records.mesh_draw.meshlet_offset = u();
  push.records.mesh_draw.meshlet_count = u();
  push.records.mesh_draw.vertex_count = u();
  push.records.mesh_draw.index_count = u();
  push.records.mesh_draw.first_index = u();
  push.records.mesh_draw.vertex_offset = u();
  push.records.mesh_draw.material = u();
  push.records.mesh_draw.zero = u();

  push.records.traced_surface.first_index = u();
  push.records.traced_surface.material = u();

  push.records.material.albedo_metal_rough_tex = halves2();
  push.records.material.normal_emissive_tex = halves2();
  push.records.material.occlusion_tex = halves2();
  push.records.material.flags = u();
  push.records.material.albedo_factor = f4();
  push.records.material.roughness = f();
  push.records.material.metallic = f();
  push.records.material.occlusion_strength = f();
  push.records.material.alpha_cutoff = f();
  push.records.material.emissive_factor = f3();
  push.records.material.emissive_strength = f();

  push.records.directional_light.color = f3();
  push.records.directional_light.intensity = f();
  push.records.directional_light.direction = f3();
  push.records.directional_light.view_projection = u();

  push.records.point_light.color = f3();
  push.records.point_light.intensity = f();
  push.records.point_light.position = f3();
  push.records.point_light.range = f();

  push.records.spot_light.color = f3();
  push.records.spot_light.intensity = f();
  push.records.spot_light.position = f3();
  push.records.spot_light.range = f();
  push.records.spot_light.direction = f3();
  push.records.spot_light.inner_cone_cos = f();
  push.records.spot_light.outer_cone_cos = f();
  push.records.spot_light.zero0 = u();
  push.records.spot_light.zero1 = u();
  push.records.spot_light.zero2 = u();

  push.records.light_view_proj.view = m4();
  push.records.light_view_proj.proj = m4();

  const uint first_frame_value = k;
  push.records.per_frame = per_frame_data();
  k = first_frame_value;
  push.uniform_frame.per_frame = per_frame_data();

  push.params.skybox.rayleigh = f3();
  push.params.skybox.sky_mode = int(u());
  push.params.skybox.ozone = f3();
  push.params.skybox.zero0 = u();
  push.params.skybox.mie = f3();
  push.params.skybox.zero1 = u();

  push.params.ssao.show_ssao = b();
  push.params.ssao.scale = f();
  push.params.ssao.bias = f();
  push.params.ssao.near_plane = f();
  push.params.ssao.far_plane = f();
  push.params.ssao.radius = f();
  push.params.ssao.attenuation_scale = f();
  push.params.ssao.distance_scale = f();

  push.params.hdr.exposure = f();
  push.params.hdr.max_white = f();
  push.params.hdr.bloom_strength = f();
  push.params.hdr.hdr_factor = f();
  push.params.hdr.lift = f4();
  push.params.hdr.gamma = f4();
  push.params.hdr.gain = f4();
  push.params.hdr.show_bright_pass = b();
  push.params.hdr.tone_mapping_option = int(u());
  push.params.hdr.vignette_radius = f();
  push.params.hdr.vignette_softness = f();
  push.params.hdr.iso = f();
  push.params.hdr.shutter = f();
  push.params.hdr.aperture = f();
  push.params.hdr.ev_compensation = f();
  push.params.hdr.saturation = f();
  push.params.hdr.contrast = f();

  push.params.luminance.min_log_lum = f();
  push.params.luminance.max_log_lum = f();
  push.params.luminance.log_lum_range = f();
  push.params.luminance.inv_log_lum_range = f();
  push.params.luminance.time_coeff = f();
  push.params.luminance.num_pixels = f();
  push.params.luminance.width = f();
  push.params.luminance.height = f();

  push.params.lighting.inv_viewProj = m4();
  push.params.lighting.debug_mode = int(u());
  push.params.lighting.num_dir_lights = u();
  push.params.lighting.num_point_lights = u();
  push.params.lighting.num_spot_lights = u();
  push.params.lighting.shading_mode = int(u());
  push.params.lighting.shadow_mode = int(u());
  push.params.lighting.ibl_mode = int(u());
  push.params.lighting.zero = u();

  const float halton_x = f();
  push.params.volumetric.halton_xy = vec2(halton_x, f());
  push.params.volumetric.jitter_scale = f();
  push.params.volumetric.density_modifier = f();
  push.params.volumetric.noise_scale = f();
  push.params.volumetric.noise_type = int(u());
  push.params.volumetric.noise_position_multiplier = f();
  push.params.volumetric.noise_speed_multiplier = f();
  push.params.volumetric.height_fog_density = f();
  push.params.volumetric.height_fog_falloff = f();
  for (int i = 0; i < 3; ++i) push.params.volumetric.box_position[i] = f();
  push.params.volumetric.box_fog_density = f();
  push.params.volumetric.enable_spatial_filtering = int(u());
  for (int i = 0; i < 3; ++i) push.params.volumetric.box_size[i] = f();
  push.params.volumetric.scattering_factor = f();
  push.params.volumetric.phase_anisotropy = f();
  push.params.volumetric.phase_type = int(u());

  push.constants.no_texture = NO_TEXTURE;
  push.constants.no_tangent = NO_TANGENT;
  push.constants.max_mesh_draws = MAX_MESH_DRAWS;
  push.constants.meshlets_per_task_command = MESHLETS_PER_TASK_COMMAND;
  push.constants.max_meshlet_task_commands = MAX_MESHLET_TASK_COMMANDS;
  push.constants.max_task_groups_x = MAX_TASK_GROUPS_X;
  push.constants.luminance_unit = LUMINANCE_UNIT;
  push.constants.max_traced_surfaces = MAX_TRACED_SURFACES;
}
