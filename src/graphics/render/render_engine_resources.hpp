#pragma once

#include <memory>

#include "foundation/acceleration_structure_instance.hpp"
#include "foundation/buffer_instance.hpp"
#include "foundation/image_array_instance.hpp"
#include "foundation/image_instance.hpp"

namespace velmora::graphics {

// The frame graph's resources as the render engine hands them to the passes:
// the render targets and file textures by image name, the scene's resources by
// their short names.
struct RenderEngineResources {
  using Image = std::shared_ptr<foundation::ImageInstance>;
  using Buffer = std::shared_ptr<foundation::BufferInstance>;

  // Made by the graph.
  Image shadow_map;
  Image g_buffer_1;
  Image g_buffer_2;
  Image g_buffer_3;
  Image g_buffer_depth;
  Image scene_lit;
  Image scene_skybox;
  Image scene_composed;
  Image scene_final;
  Image rotation_pattern_texture;
  Image ambient_occlusion_texture;
  Image blue_noise_texture;
  Image froxel_data_0;
  Image light_scattering_texture;
  Image light_scattering_filtered;
  Image integrated_light_scattering_texture;
  Image volumetric_noise_texture;
  Image luminance_average_value;

  // External.
  Buffer camera;
  Buffer index;
  Buffer positions;
  Buffer vertex_data;
  Buffer meshlets;
  Buffer meshlet_vertices;
  Buffer meshlet_triangles;
  Buffer task_commands;
  Buffer mesh_draws;
  Buffer draw_count;
  Buffer group_count;
  std::shared_ptr<foundation::AccelerationStructureInstance> tlas;
  Buffer traced_surfaces;  // with ray tracing enabled only
  Image brdf_lut_texture;
  Image environment_map_texture;
  Image irradiance_map_texture;
  Buffer materials;
  std::shared_ptr<foundation::ImageArrayInstance> pbr_textures;
  Buffer directional;
  Buffer point;
  Buffer spot;
  Buffer view_proj;
  Buffer histogram;
};

}  // namespace velmora::graphics
