// What the frame graph holds: the render targets and file textures, the
// samplers, the scene's resources and the passes, each added in its order.
#include <utility>

#include "foundation/image_template.hpp"
#include "foundation/sampler_template.hpp"
#include "graphics/render/render_engine.hpp"

namespace velmora::graphics {
namespace {

using foundation::ImageTemplate;
using foundation::ImageType;
using foundation::TextureType;

constexpr uint32_t kRenderTarget = 0;
constexpr uint32_t kFromFile = 1;
constexpr uint64_t kMaxMaterialImages = 1280;  // five a material, 256 materials

// The froxel grid of the volumetric lighting passes.
ImageTemplate froxel_volume(std::string name) {
  ImageTemplate image(std::move(name));
  image.set_image_type(TextureType::Color, VK_FORMAT_R16G16B16A16_SFLOAT, ImageType::Image3D);
  image.set_image_size(128, 128, 128);
  return image;
}

// The 8-bit images are decoded to 8-bit RGBA, so that is their format.
ImageTemplate file_texture(std::string name, const std::string& file_name) {
  ImageTemplate image(std::move(name));
  image.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Image2D);
  image.set_initial_value(get_asset_path(file_name));
  return image;
}

ImageTemplate environment_cube(std::string name, const std::string& file_name) {
  ImageTemplate image(std::move(name));
  image.set_initial_value(get_asset_path(file_name));
  image.mipmapped = true;
  image.set_image_type(TextureType::Color, VK_FORMAT_R32G32B32A32_SFLOAT, ImageType::Cubemap);
  return image;
}

std::unique_ptr<foundation::SamplerInstance> make_sampler(std::string name, VkFilter filter,
                                                          VkSamplerMipmapMode mipmap_mode, VkDevice device) {
  constexpr VkSamplerAddressMode clamp = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  return foundation::make_sampler_instance(
      foundation::SamplerTemplate(std::move(name), filter, filter, mipmap_mode, clamp, clamp, clamp,
                                  /*anisotropy_enable=*/VK_FALSE, /*mip_lod_bias=*/0.0f, /*min_lod=*/0.0f,
                                  /*max_lod=*/1000.0f, /*max_anisotropy=*/1.0f),
      device);
}

// A block the scene has not made yet gives an empty pointer, which registration refuses.
template <typename Block, typename Member>
std::shared_ptr<foundation::BufferInstance> buffer_of(const std::unique_ptr<Block>& block, Member member) {
  return block ? (*block).*member : nullptr;
}

}  // namespace

void RenderEngine::add_render_targets() {
  FrameGraph& graph = *frame_graph_;
  RenderEngineResources& r = resources_;

  ImageTemplate shadow_map("Shadow Map");
  shadow_map.set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D);
  shadow_map.set_image_size(8192, 8192, 0);
  r.shadow_map = graph.add_resource(std::move(shadow_map), kRenderTarget);

  r.g_buffer_1 = graph.add_resource(ImageTemplate("G Buffer 1"), kRenderTarget);
  r.g_buffer_2 = graph.add_resource(ImageTemplate("G Buffer 2"), kRenderTarget);
  r.g_buffer_3 = graph.add_resource(ImageTemplate("G Buffer 3"), kRenderTarget);

  ImageTemplate g_buffer_depth("G Buffer Depth");
  g_buffer_depth.set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D);
  r.g_buffer_depth = graph.add_resource(std::move(g_buffer_depth), kRenderTarget);

  r.scene_lit = graph.add_resource(ImageTemplate("Scene Lit"), kRenderTarget);
  r.scene_skybox = graph.add_resource(ImageTemplate("Scene Skybox"), kRenderTarget);
  r.scene_composed = graph.add_resource(ImageTemplate("Scene Composed"), kRenderTarget);
  r.scene_final = graph.add_resource(ImageTemplate("Scene Final"), kRenderTarget);
  scene_final_ = r.scene_final;

  r.rotation_pattern_texture =
      graph.add_resource(file_texture("Rotation Pattern Texture", "rot_texture.bmp"), kFromFile);

  ImageTemplate ambient_occlusion("Ambient Occlusion Texture");
  ambient_occlusion.set_image_type(TextureType::Color, VK_FORMAT_R16_SFLOAT, ImageType::Image2D);
  ambient_occlusion.set_image_size(0.5f);
  r.ambient_occlusion_texture = graph.add_resource(std::move(ambient_occlusion), kRenderTarget);

  r.blue_noise_texture = graph.add_resource(file_texture("Blue Noise Texture", "blue_noise_512_512.png"), kFromFile);

  r.froxel_data_0 = graph.add_resource(froxel_volume("Froxel Data 0"), kRenderTarget);
  r.light_scattering_texture = graph.add_resource(froxel_volume("Light Scattering Texture"), kRenderTarget);
  r.light_scattering_filtered = graph.add_resource(froxel_volume("Light Scattering Filtered"), kRenderTarget);
  r.integrated_light_scattering_texture =
      graph.add_resource(froxel_volume("Integrated Light Scattering Texture"), kRenderTarget);

  ImageTemplate volumetric_noise("Volumetric Noise Texture");
  volumetric_noise.set_image_type(TextureType::Color, VK_FORMAT_R8_UNORM, ImageType::Image3D);
  volumetric_noise.set_image_size(64, 64, 64);
  volumetric_noise.set_clear_color({{1.0f, 0.0f, 0.0f, 1.0f}});
  r.volumetric_noise_texture = graph.add_resource(std::move(volumetric_noise), kRenderTarget);

  ImageTemplate luminance_average("Luminance Average Value");
  luminance_average.set_image_size(1, 1, 0);
  luminance_average.set_image_type(TextureType::Color, VK_FORMAT_R16_SFLOAT, ImageType::Image2D);
  r.luminance_average_value = graph.add_resource(std::move(luminance_average), kRenderTarget);
}

void RenderEngine::create_samplers() {
  const VkDevice device = gpu_->getDevice();
  post_process_sampler_nearest_ =
      make_sampler("Post Process Sampler", VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, device);
  post_process_sampler_linear_ =
      make_sampler("Post Process Sampler", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, device);
  cube_map_sampler_ =
      make_sampler("Environment Cubemap Sampler", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, device);
}

void RenderEngine::add_external_resources() {
  using foundation::LightBuffers;
  using foundation::MeshBuffers;
  FrameGraph& graph = *frame_graph_;
  RenderEngineResources& r = resources_;
  foundation::Repository& scene = *repository_;

  r.camera = graph.add_resource(buffer_of(scene.per_frame_data_buffers, &foundation::PerFrameDataBuffers::uniform_buffer));
  r.index = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::index_buffer));
  r.positions = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::vertex_position_buffer));
  r.vertex_data = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::vertex_data_buffer));
  r.meshlets = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::meshlet_buffer));
  r.meshlet_vertices = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::meshlet_vertices));
  r.meshlet_triangles = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::meshlet_triangles));
  r.task_commands = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::meshlet_task_commands_buffer));
  r.mesh_draws = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::mesh_draw_buffer));
  r.draw_count = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::draw_count_buffer));
  r.group_count = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::group_count_buffer));
  // Empty until the ray-tracing system builds one; followed every frame, see record_frame.
  r.tlas = graph.add_resource(scene.tlas);

  r.brdf_lut_texture = graph.add_resource(file_texture("BRDF LUT Texture", "bdrf_lut.png"), kFromFile);
  r.environment_map_texture = graph.add_resource(
      environment_cube("Environment Map Texture", "san_giuseppe_bridge_4k_environment.hdr"), kFromFile);
  r.irradiance_map_texture = graph.add_resource(
      environment_cube("Irradiance Map Texture", "san_giuseppe_bridge_4k_irradiance.hdr"), kFromFile);

  r.materials = graph.add_resource(buffer_of(scene.material_buffers, &foundation::MaterialBuffers::constant_buffer));
  r.pbr_textures = graph.add_resource(
      std::make_shared<foundation::ImageArrayInstance>("PBR Textures", materials_provider(), kMaxMaterialImages));

  r.directional = graph.add_resource(buffer_of(scene.light_buffers, &LightBuffers::dir_light_buffer));
  r.point = graph.add_resource(buffer_of(scene.light_buffers, &LightBuffers::point_light_buffer));
  r.spot = graph.add_resource(buffer_of(scene.light_buffers, &LightBuffers::spot_light_buffer));
  r.view_proj = graph.add_resource(buffer_of(scene.light_buffers, &LightBuffers::view_proj_matrices));
  r.histogram = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::luminance_histogram_buffer));
}

void RenderEngine::add_passes() {
  // The passes in insertion order, which the graph's sort starts from. A pass
  // not wired yet stands as a comment with its arguments, in its place. A pass
  // can join only with the writers of every render target it reads: the sort
  // never schedules a reader of an internal image nothing writes.
  [[maybe_unused]] FrameGraph& graph = *frame_graph_;
  [[maybe_unused]] const RenderEngineResources& r = resources_;
  [[maybe_unused]] const VkSampler nearest = post_process_sampler_nearest_->sampler_;
  [[maybe_unused]] const VkSampler linear = post_process_sampler_linear_->sampler_;
  [[maybe_unused]] const VkSampler cubemap = cube_map_sampler_->sampler_;
  [[maybe_unused]] foundation::IGpu* gpu = gpu_;

  //  1 DrawCullDirectionalDepthPass(camera, task_commands, mesh_draws, draw_count, gpu, mesh-draw count)
  //  2 TaskSubmitDirectionalDepthPass(task_commands, draw_count, group_count, gpu)
  //  3 MeshletDirectionalDepthPass(camera, view_proj, directional, point, positions, vertex_data, meshlets,
  //      meshlet_vertices, meshlet_triangles, task_commands, mesh_draws, group_count, shadow_map, gpu)
  //  4 DrawCullPass(camera, task_commands, mesh_draws, draw_count, gpu, mesh-draw count)
  //  5 TaskSubmitPass(task_commands, draw_count, group_count, gpu)
  //  6 MeshletPass(camera, materials, pbr_textures, positions, vertex_data, meshlets, meshlet_vertices,
  //      meshlet_triangles, task_commands, mesh_draws, group_count, g_buffer_1, g_buffer_2, g_buffer_3,
  //      g_buffer_depth, gpu)
  //  7 SsaoPass(camera, g_buffer_depth, g_buffer_2, rotation_pattern_texture, ambient_occlusion_texture, nearest,
  //      gpu, SsaoParams)
  //  8 VolumetricLightingNoisePass(volumetric_noise_texture, gpu)
  //  9 VolumetricLightingInjectionPass(blue_noise_texture, volumetric_noise_texture, froxel_data_0, nearest,
  //      VolumetricLightingParams, frame number, per-frame data, gpu)
  // 10 VolumetricLightingScatteringPass(camera, view_proj, directional, point, spot, blue_noise_texture,
  //      froxel_data_0, shadow_map, light_scattering_texture, nearest, VolumetricLightingParams, frame number,
  //      per-frame data, point-light count, spot-light count, gpu)
  // 11 VolumetricLightingSpatialFilterPass(light_scattering_texture, light_scattering_filtered, linear,
  //      VolumetricLightingParams, gpu)
  // 12 VolumetricLightingIntegrationPass(light_scattering_filtered, integrated_light_scattering_texture, nearest,
  //      VolumetricLightingParams, frame number, per-frame data, gpu)
  // 13 LightingPass(camera, environment_map_texture, irradiance_map_texture, brdf_lut_texture, view_proj,
  //      directional, point, spot, g_buffer_1, g_buffer_2, g_buffer_3, g_buffer_depth, shadow_map,
  //      integrated_light_scattering_texture, ambient_occlusion_texture, scene_lit, tlas, nearest, linear, cubemap,
  //      gpu, LightingParams, per-frame data, directional-light count, point-light count, spot-light count)
  // 14 SkyboxPass(camera, directional, scene_lit, environment_map_texture, scene_skybox, g_buffer_depth, nearest,
  //      cubemap, gpu, SkyboxParams)
  // 15 ComposeScenePass(scene_lit, scene_skybox, scene_composed, gpu)
  // 16 LuminanceHistogramPass(scene_composed, histogram, nearest, gpu, LuminanceParams)
  // 17 LuminanceAveragePass(luminance_average_value, histogram, gpu, LuminanceParams)
  // 18 ToneMapPass(scene_composed, scene_final, luminance_average_value, gpu, HdrParams)
}

MaterialsProvider RenderEngine::materials_provider() {
  return [this] { return repository_->materials; };
}

MeshDrawCountProvider RenderEngine::mesh_draw_count_provider() {
  return [this] { return static_cast<int>(repository_->mesh_draws.size()); };
}

LightCountProvider RenderEngine::directional_light_count_provider() {
  return [this] { return static_cast<uint32_t>(repository_->directional_lights.size()); };
}

LightCountProvider RenderEngine::point_light_count_provider() {
  return [this] { return static_cast<uint32_t>(repository_->point_lights.size()); };
}

LightCountProvider RenderEngine::spot_light_count_provider() {
  return [this] { return static_cast<uint32_t>(repository_->spot_lights.size()); };
}

FrameNumberProvider RenderEngine::frame_number_provider() {
  return [this] { return static_cast<uint32_t>(*frame_provider_->frame_number); };  // the low 32 bits
}

PerFrameDataProvider RenderEngine::per_frame_data_provider() {
  return [this] { return repository_->per_frame_data_buffers->data; };
}

SsaoParamsProvider RenderEngine::ssao_params_provider() {
  return [this] { return config_.ssao; };
}

HdrParamsProvider RenderEngine::hdr_params_provider() {
  return [this] { return config_.hdr; };
}

LuminanceParamsProvider RenderEngine::luminance_params_provider() {
  return [this] { return config_.luminance; };
}

LightingParamsProvider RenderEngine::lighting_params_provider() {
  return [this] { return config_.lighting; };
}

SkyboxParamsProvider RenderEngine::skybox_params_provider() {
  return [this] { return config_.skybox; };
}

VolumetricLightingParamsProvider RenderEngine::volumetric_lighting_params_provider() {
  return [this] { return config_.volumetric; };
}

}  // namespace velmora::graphics
