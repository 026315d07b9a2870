// What the frame graph holds: the render targets and file textures, the
// samplers, the scene's resources and the passes, each added in its order.
#include <algorithm>
#include <utility>

#include "foundation/gpu_records.hpp"
#include "foundation/image_template.hpp"
#include "foundation/sampler_template.hpp"
#include "graphics/passes/compose_scene_pass.hpp"
#include "graphics/passes/draw_cull_passes.hpp"
#include "graphics/passes/lighting_pass.hpp"
#include "graphics/passes/luminance_average_pass.hpp"
#include "graphics/passes/luminance_histogram_pass.hpp"
#include "graphics/passes/meshlet_directional_depth_pass.hpp"
#include "graphics/passes/meshlet_pass.hpp"
#include "graphics/passes/skybox_pass.hpp"
#include "graphics/passes/task_submit_passes.hpp"
#include "graphics/passes/ssao_pass.hpp"
#include "graphics/passes/tone_map_pass.hpp"
#include "graphics/passes/volumetric_lighting_injection_pass.hpp"
#include "graphics/passes/volumetric_lighting_integration_pass.hpp"
#include "graphics/passes/volumetric_lighting_noise_pass.hpp"
#include "graphics/passes/volumetric_lighting_scattering_pass.hpp"
#include "graphics/passes/volumetric_lighting_spatial_filter_pass.hpp"
#include "graphics/render/render_engine.hpp"

namespace velmora::graphics {
namespace {

using foundation::ImageTemplate;
using foundation::ImageType;
using foundation::TextureType;

// These two values are the second argument of add_resource for the images below: 0 for images the
// passes write, 1 for images whose initial value is a file path.
constexpr uint32_t kRenderTarget = 0;
constexpr uint32_t kFromFile = 1;
constexpr uint64_t kMaxMaterialImages = 1280;  // five a material, 256 materials

// The froxel grid of the volumetric lighting passes.
ImageTemplate froxel_volume(std::string name) {
  ImageTemplate image(std::move(name));
  image.set_image_type(TextureType::Color, VK_FORMAT_R16G16B16A16_SFLOAT, ImageType::Image3D);
  // The volumes share one size and format, so a change here alters the whole froxel chain. Each
  // holds 128 x 128 x 128 = 2,097,152 texels of 8 bytes, which is 16 MiB, or 64 MiB for the four
  // made below.
  image.set_image_size(128, 128, 128);
  return image;
}

// The 8-bit images are decoded to 8-bit RGBA, so that is their format.
ImageTemplate file_texture(std::string name, const std::string& file_name) {
  ImageTemplate image(std::move(name));
  // UNORM rather than sRGB, so a sample returns the stored value unconverted. That matters for
  // noise and lookup tables, whose bytes are data and not colours.
  image.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Image2D);
  // The template carries just the path here. The path depends on the working directory, so
  // starting the program elsewhere changes which file it names.
  image.set_initial_value(get_asset_path(file_name));
  return image;
}

// Describes a mipmapped cube map read from an HDR file. The caller picks how the levels below the
// first are made, because the reflections need levels filtered by roughness while the irradiance
// map takes plainly downsampled ones.
ImageTemplate environment_cube(std::string name, const std::string& file_name, foundation::MipChain mip_chain) {
  ImageTemplate image(std::move(name));
  image.set_initial_value(get_asset_path(file_name));
  image.mipmapped = true;
  image.mip_chain = mip_chain;
  // Float channels keep radiance above 1.0, which an 8-bit format would cut off.
  image.set_image_type(TextureType::Color, VK_FORMAT_R32G32B32A32_SFLOAT, ImageType::Cubemap);
  return image;
}

// Shared recipe for the engine's samplers: one filter serves both magnification and minification,
// and one address mode serves all three axes. Clamping to the edge makes a lookup just outside an
// image return its border texel instead of wrapping to the opposite side. The maximum level of
// 1000 is Vulkan's "no clamp" value, so the whole mip chain of a texture stays reachable.
std::unique_ptr<foundation::SamplerInstance> make_sampler(std::string name, VkFilter filter,
                                                          VkSamplerMipmapMode mipmap_mode, VkDevice device) {
  constexpr VkSamplerAddressMode clamp = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  return foundation::make_sampler_instance(
      foundation::SamplerTemplate(std::move(name), filter, filter, mipmap_mode, clamp, clamp, clamp,
                                  /*anisotropy_enable=*/VK_FALSE, /*mip_lod_bias=*/0.0f, /*min_lod=*/0.0f,
                                  /*max_lod=*/1000.0f, /*max_anisotropy=*/1.0f),
      device);
}

// Whole records that fit in the buffer. The integer division drops a partial record at the end:
// 100 bytes with 48-byte records give 2. The buffer pointer is dereferenced unchecked, so it must
// already be set.
size_t records_in(const std::shared_ptr<foundation::BufferInstance>& buffer, size_t record_size) {
  return static_cast<size_t>(buffer->buffer_template.size / record_size);
}

// A block the scene has not made yet gives an empty pointer, which registration refuses.
template <typename Block, typename Member>
std::shared_ptr<foundation::BufferInstance> buffer_of(const std::unique_ptr<Block>& block, Member member) {
  // The shared pointer is copied out, so the graph becomes a co-owner of the buffer. A block that
  // exists but whose member is still empty gives the same empty pointer as a missing block.
  return block ? (*block).*member : nullptr;
}

}  // namespace

// First step of the wiring, so the graph object must exist already. Each template is moved into
// the graph, and the instance that comes back is kept in resources_, where add_passes later picks
// it up. Templates given just a name keep the template's default type and size.
void RenderEngine::add_render_targets() {
  FrameGraph& graph = *frame_graph_;
  RenderEngineResources& r = resources_;

  ImageTemplate shadow_map("Shadow Map");
  shadow_map.set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D);
  // At 4 bytes a texel this one image takes 8192 x 8192 x 4 bytes = 256 MiB; halving both sides
  // would bring it to 64 MiB.
  shadow_map.set_image_size(8192, 8192, 0);
  r.shadow_map = graph.add_resource(std::move(shadow_map), kRenderTarget);

  r.g_buffer_1 = graph.add_resource(ImageTemplate("G Buffer 1"), kRenderTarget);
  r.g_buffer_2 = graph.add_resource(ImageTemplate("G Buffer 2"), kRenderTarget);
  r.g_buffer_3 = graph.add_resource(ImageTemplate("G Buffer 3"), kRenderTarget);

  ImageTemplate g_buffer_depth("G Buffer Depth");
  // No size is set here, as with the three colour images above. MeshletPass takes all four
  // together, so a size given to one has to be given to the others too.
  g_buffer_depth.set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D);
  r.g_buffer_depth = graph.add_resource(std::move(g_buffer_depth), kRenderTarget);

  r.scene_lit = graph.add_resource(ImageTemplate("Scene Lit"), kRenderTarget);
  r.scene_skybox = graph.add_resource(ImageTemplate("Scene Skybox"), kRenderTarget);
  r.scene_composed = graph.add_resource(ImageTemplate("Scene Composed"), kRenderTarget);
  r.scene_final = graph.add_resource(ImageTemplate("Scene Final"), kRenderTarget);
  // A second owner of the same instance, which scene_final() hands out.
  scene_final_ = r.scene_final;

  r.rotation_pattern_texture =
      graph.add_resource(file_texture("Rotation Pattern Texture", "rot_texture.bmp"), kFromFile);

  ImageTemplate ambient_occlusion("Ambient Occlusion Texture");
  ambient_occlusion.set_image_type(TextureType::Color, VK_FORMAT_R16_SFLOAT, ImageType::Image2D);
  // The single float is a scale, not a texel count, so this target stays smaller than the
  // full-size images that SsaoPass reads.
  ambient_occlusion.set_image_size(0.5f);
  r.ambient_occlusion_texture = graph.add_resource(std::move(ambient_occlusion), kRenderTarget);

  r.blue_noise_texture = graph.add_resource(file_texture("Blue Noise Texture", "blue_noise_512_512.png"), kFromFile);

  // These four volumes form a chain. The injection pass takes the first, scattering goes from the
  // first to the second, the spatial filter from the second to the third, and integration from the
  // third to the fourth, which the lighting pass then reads.
  r.froxel_data_0 = graph.add_resource(froxel_volume("Froxel Data 0"), kRenderTarget);
  r.light_scattering_texture = graph.add_resource(froxel_volume("Light Scattering Texture"), kRenderTarget);
  r.light_scattering_filtered = graph.add_resource(froxel_volume("Light Scattering Filtered"), kRenderTarget);
  r.integrated_light_scattering_texture =
      graph.add_resource(froxel_volume("Integrated Light Scattering Texture"), kRenderTarget);

  ImageTemplate volumetric_noise("Volumetric Noise Texture");
  volumetric_noise.set_image_type(TextureType::Color, VK_FORMAT_R8_UNORM, ImageType::Image3D);
  volumetric_noise.set_image_size(64, 64, 64);
  // The format has a red channel alone, so of these four components the leading 1.0 is the one
  // that counts.
  volumetric_noise.set_clear_color({{1.0f, 0.0f, 0.0f, 1.0f}});
  r.volumetric_noise_texture = graph.add_resource(std::move(volumetric_noise), kRenderTarget);

  ImageTemplate luminance_average("Luminance Average Value");
  // A single texel holds the average for the whole frame. The average pass, the histogram, the
  // fog's scattering, the lighting, the sky and the tone mapping all take this same image.
  luminance_average.set_image_size(1, 1, 0);
  luminance_average.set_image_type(TextureType::Color, VK_FORMAT_R16_SFLOAT, ImageType::Image2D);
  r.luminance_average_value = graph.add_resource(std::move(luminance_average), kRenderTarget);
}

// Must run before add_passes, which dereferences these three pointers to fetch the raw handles.
void RenderEngine::create_samplers() {
  const VkDevice device = gpu_->getDevice();
  post_process_sampler_nearest_ =
      make_sampler("Post Process Sampler", VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, device);
  post_process_sampler_linear_ =
      make_sampler("Post Process Sampler", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, device);
  // Linear mipmap mode blends two neighbouring levels, so a roughness that falls between two
  // levels of the environment map gives a smooth reflection instead of a visible step.
  cube_map_sampler_ =
      make_sampler("Environment Cubemap Sampler", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, device);
}

// Registers what the scene systems already made, so their buffers must exist by now. The pointers
// are copied at this moment: if the repository later replaced a buffer, resources_ and the passes
// would still hold the one registered here.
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
  // Made by the ray-tracing system only when ray tracing is enabled.
  if (scene.ray_tracing_buffers && scene.ray_tracing_buffers->traced_surface_buffer) {
    // Without ray tracing the member stays empty and goes to the lighting pass that way. The check
    // above avoids registering an empty pointer, which would throw.
    r.traced_surfaces = graph.add_resource(scene.ray_tracing_buffers->traced_surface_buffer);
  }

  r.brdf_lut_texture = graph.add_resource(file_texture("BRDF LUT Texture", "bdrf_lut.png"), kFromFile);
  // The environment's levels hold its reflections by roughness for the lighting pass; the sky reads level 0.
  // Both files hold relative radiance, which their upload puts in the luminance unit.
  r.environment_map_texture =
      graph.add_resource(environment_cube("Environment Map Texture", "san_giuseppe_bridge_4k_environment.hdr",
                                          foundation::MipChain::SpecularRadiance),
                         kFromFile);
  r.irradiance_map_texture =
      graph.add_resource(environment_cube("Irradiance Map Texture", "san_giuseppe_bridge_4k_irradiance.hdr",
                                          foundation::MipChain::Downsampled),
                         kFromFile);

  r.materials = graph.add_resource(buffer_of(scene.material_buffers, &foundation::MaterialBuffers::constant_buffer));
  // The array gets a provider instead of a finished list, so it can see materials that enter the
  // repository after this line. Its limit is 256 x 5 = 1280 images; a sixth image per material
  // would need the constant raised to 1536 to keep room for 256 materials.
  r.pbr_textures = graph.add_resource(
      std::make_shared<foundation::ImageArrayInstance>("PBR Textures", materials_provider(), kMaxMaterialImages));

  r.directional = graph.add_resource(buffer_of(scene.light_buffers, &LightBuffers::dir_light_buffer));
  r.point = graph.add_resource(buffer_of(scene.light_buffers, &LightBuffers::point_light_buffer));
  r.spot = graph.add_resource(buffer_of(scene.light_buffers, &LightBuffers::spot_light_buffer));
  r.view_proj = graph.add_resource(buffer_of(scene.light_buffers, &LightBuffers::view_proj_matrices));
  // The histogram buffer is stored in the mesh block, so it depends on the mesh system having run,
  // not on the light system.
  r.histogram = graph.add_resource(buffer_of(scene.mesh_buffers, &MeshBuffers::luminance_histogram_buffer));
}

// Last step of the wiring. It reads the targets, samplers and external resources from the three
// steps before it, so a resource registered after this point would reach its pass as an empty
// pointer.
void RenderEngine::add_passes() {
  // The passes in insertion order, which the graph's sort starts from. The two
  // geometry chains talk through external buffers, so they keep this order.
  FrameGraph& graph = *frame_graph_;
  const RenderEngineResources& r = resources_;
  // Passes receive bare Vulkan handles and do not own them. The sampler objects held by the engine
  // must therefore outlive the work of the passes that use them.
  const VkSampler nearest = post_process_sampler_nearest_->sampler_;
  const VkSampler linear = post_process_sampler_linear_->sampler_;
  const VkSampler cubemap = cube_map_sampler_->sampler_;
  foundation::IGpu* gpu = gpu_;

  // Shadow map chain.
  graph.add_pass<DrawCullDirectionalDepthPass>(r.camera, r.materials, r.task_commands, r.mesh_draws, r.draw_count, gpu,
                                               mesh_draw_count_provider());
  // The link in the middle of the chain: it shares draw_count with the culling pass before it and
  // group_count with the meshlet pass after it.
  graph.add_pass<TaskSubmitDirectionalDepthPass>(r.task_commands, r.draw_count, r.group_count, gpu);
  graph.add_pass<MeshletDirectionalDepthPass>(r.camera, r.view_proj, r.directional, r.point, r.materials,
                                              r.pbr_textures, r.positions, r.vertex_data, r.meshlets,
                                              r.meshlet_vertices, r.meshlet_triangles, r.task_commands, r.mesh_draws,
                                              r.group_count, r.shadow_map, gpu);
  // G-buffer chain.
  graph.add_pass<DrawCullPass>(r.camera, r.task_commands, r.mesh_draws, r.draw_count, gpu,
                               mesh_draw_count_provider());
  // Both chains reuse the same task command, draw count and group count buffers. The shadow chain
  // has to be done with them before this chain's culling starts, or one chain would draw from the
  // other's commands.
  graph.add_pass<TaskSubmitPass>(r.task_commands, r.draw_count, r.group_count, gpu);
  graph.add_pass<MeshletPass>(r.camera, r.materials, r.pbr_textures, r.positions, r.vertex_data, r.meshlets,
                              r.meshlet_vertices, r.meshlet_triangles, r.task_commands, r.mesh_draws, r.group_count,
                              r.g_buffer_1, r.g_buffer_2, r.g_buffer_3, r.g_buffer_depth, gpu,
                              depth_order_provider());

  // Takes the depth image and G buffer 2, so it belongs after the meshlet pass that fills them.
  graph.add_pass<SsaoPass>(r.camera, r.g_buffer_depth, r.g_buffer_2, r.rotation_pattern_texture,
                           r.ambient_occlusion_texture, nearest, gpu, ssao_params_provider());

  // Froxel volumetrics.
  graph.add_pass<VolumetricLightingNoisePass>(r.volumetric_noise_texture, gpu);
  graph.add_pass<VolumetricLightingInjectionPass>(r.blue_noise_texture, r.volumetric_noise_texture, r.froxel_data_0,
                                                  nearest, volumetric_lighting_params_provider(),
                                                  frame_number_provider(), per_frame_data_provider(), gpu);
  // Besides the froxel data this takes the shadow map, which ties the fog to the shadow chain as
  // well as to the injection pass.
  graph.add_pass<VolumetricLightingScatteringPass>(
      r.camera, r.view_proj, r.directional, r.point, r.spot, r.blue_noise_texture, r.froxel_data_0, r.shadow_map,
      r.light_scattering_texture, r.luminance_average_value, nearest, volumetric_lighting_params_provider(),
      frame_number_provider(), per_frame_data_provider(), point_light_count_provider(), spot_light_count_provider(),
      gpu);
  // Takes the linear sampler, while the other volumetric passes that take a sampler get the
  // nearest one.
  graph.add_pass<VolumetricLightingSpatialFilterPass>(r.light_scattering_texture, r.light_scattering_filtered, linear,
                                                      volumetric_lighting_params_provider(), gpu);
  graph.add_pass<VolumetricLightingIntegrationPass>(r.light_scattering_filtered,
                                                    r.integrated_light_scattering_texture, nearest,
                                                    volumetric_lighting_params_provider(), frame_number_provider(),
                                                    per_frame_data_provider(), gpu);

  // Lighting, sky and composition. The fog's scattering, the lighting, the sky
  // and the histogram store and read luminance pre-exposed for the average that
  // this frame's average pass, sorted before them, took from the last frame's
  // histogram.
  graph.add_pass<LightingPass>(
      r.camera, r.environment_map_texture, r.irradiance_map_texture, r.brdf_lut_texture, r.luminance_average_value,
      r.view_proj, r.directional, r.point, r.spot, r.g_buffer_1, r.g_buffer_2, r.g_buffer_3, r.g_buffer_depth,
      r.shadow_map, r.integrated_light_scattering_texture, r.ambient_occlusion_texture, r.scene_lit, r.tlas,
      LightingPass::MaskedSurfaceInputs{r.traced_surfaces, r.index, r.vertex_data, r.materials, r.pbr_textures},
      nearest, linear, cubemap, gpu, lighting_params_provider(), per_frame_data_provider(),
      directional_light_count_provider(), point_light_count_provider(), spot_light_count_provider());
  // The sky gets the same depth order provider as the meshlet pass, so its test against the
  // G-buffer depth agrees with the way that depth was written.
  graph.add_pass<SkyboxPass>(r.camera, r.directional, r.scene_lit, r.environment_map_texture, r.luminance_average_value,
                             r.scene_skybox, r.g_buffer_depth, nearest, cubemap, gpu, skybox_params_provider(),
                             depth_order_provider());
  // Joins the lit scene and the sky in a third image, which both the histogram and the tone
  // mapping read.
  graph.add_pass<ComposeScenePass>(r.scene_lit, r.scene_skybox, r.scene_composed, gpu);

  // Exposure and tone mapping.
  graph.add_pass<LuminanceHistogramPass>(r.scene_composed, r.histogram, r.luminance_average_value, nearest, gpu,
                                         luminance_params_provider());
  // With the order described above, frame 10 is exposed by an average taken from frame 9's
  // histogram, and the histogram pass of frame 10 then prepares frame 11.
  graph.add_pass<LuminanceAveragePass>(r.luminance_average_value, r.histogram, gpu, luminance_params_provider());
  graph.add_pass<ToneMapPass>(r.scene_composed, r.scene_final, r.luminance_average_value, gpu, hdr_params_provider(),
                              srgb_encoding_provider());
}

// Like the other providers, this captures the engine's address, so the engine must stay in place
// for as long as a pass may call it. The lambda returns by value, so the caller gets the list as
// it stands at the time of the call.
MaterialsProvider RenderEngine::materials_provider() {
  return [this] { return repository_->materials; };
}

// Counts handed to the shaders never reach past the buffer the records live in.
MeshDrawCountProvider RenderEngine::mesh_draw_count_provider() {
  // The smaller of two numbers wins: 300 draws in the repository and room for 256 records give
  // 256. The buffer pointer is looked up when the lambda runs, so the lambda may be called only
  // after add_external_resources has set it.
  return [this] {
    return static_cast<int>(std::min(repository_->mesh_draws.size(),
                                     records_in(resources_.mesh_draws, sizeof(foundation::MeshDraw))));
  };
}

// The capacity is measured with the GPU record's size and not with the repository's own light
// type, because the buffer is laid out in GPU records. The point and spot versions below follow
// the same rule.
LightCountProvider RenderEngine::directional_light_count_provider() {
  return [this] {
    return static_cast<uint32_t>(std::min(repository_->directional_lights.size(),
                                          records_in(resources_.directional, sizeof(foundation::GpuDirectionalLight))));
  };
}

// An empty light list gives 0, whatever the buffer has room for.
LightCountProvider RenderEngine::point_light_count_provider() {
  return [this] {
    return static_cast<uint32_t>(
        std::min(repository_->point_lights.size(), records_in(resources_.point, sizeof(foundation::GpuPointLight))));
  };
}

LightCountProvider RenderEngine::spot_light_count_provider() {
  return [this] {
    return static_cast<uint32_t>(
        std::min(repository_->spot_lights.size(), records_in(resources_.spot, sizeof(foundation::GpuSpotLight))));
  };
}

FrameNumberProvider RenderEngine::frame_number_provider() {
  // The cast wraps instead of saturating: frame 4,294,967,297 becomes 1. A shader should therefore
  // use the number for cycling patterns and not as a total.
  return [this] { return static_cast<uint32_t>(*frame_provider_->frame_number); };  // the low 32 bits
}

PerFrameDataProvider RenderEngine::per_frame_data_provider() {
  // Dereferences the per-frame block unchecked. The wiring has already registered that block's
  // uniform buffer by the time passes are added, and the block must stay in the repository
  // afterwards.
  return [this] { return repository_->per_frame_data_buffers->data; };
}

DepthOrderProvider RenderEngine::depth_order_provider() {
  // Worked out from the projection matrix at each call, so a changed projection is followed
  // without rebuilding the passes.
  return [this] { return foundation::camera_depth_order(repository_->per_frame_data_buffers->data.proj); };
}

SsaoParamsProvider RenderEngine::ssao_params_provider() {
  // Returns a copy of the current settings. An edit made through config() thus reaches the pass
  // the next time it asks, and the other settings providers below work the same way.
  return [this] { return config_.ssao; };
}

HdrParamsProvider RenderEngine::hdr_params_provider() {
  return [this] { return config_.hdr; };
}

// The blit copies "Scene Final" into the swapchain image unconverted into a
// UNORM format, and encodes it on the way into an sRGB one.
SrgbEncodingProvider RenderEngine::srgb_encoding_provider() {
  // True means the tone mapping shader has to encode. For an sRGB swapchain it must be false,
  // because the blit encodes and a second encoding would make the picture too bright. The format
  // is read at each call, so a recreated swapchain with another format is followed.
  return [this] { return !encodes_srgb_on_write(swapchain_->image_format); };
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
  // Four passes ask for these settings separately, so the settings should not change while a frame
  // is being recorded, or the froxel steps would disagree.
  return [this] { return config_.volumetric; };
}

}  // namespace velmora::graphics
