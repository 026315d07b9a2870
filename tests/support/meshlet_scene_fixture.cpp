/*
 * Builds small scenes of squares in the repository, draws them through a frame graph, and reads
 * colours and depths back; hit_square works out on the CPU what a pixel should show. Materials
 * come first, since a mesh takes a material's index, then meshes, then nodes. prepare_frame must
 * run after the scene is built and before draw, because it writes the task commands and the group
 * count; the read functions come after draw. SetUp fills the camera and light buffers, and their
 * setters can rewrite them later.
 */
#include "support/meshlet_scene_fixture.hpp"

#include <algorithm>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/gtx/quaternion.hpp>

#include "application/import/mesh_builder.hpp"
#include "application/scene/camera_projection.hpp"
#include "foundation/image_template.hpp"
#include "foundation/user_input.hpp"
#include "support/compute_test_pass.hpp"
#include "support/read_back.hpp"

namespace velmora::testing {

using namespace foundation;

namespace {

std::shared_ptr<BufferInstance> host_buffer(graphics::ResourceAllocator& allocator, const char* name, uint64_t size,
                                            VkBufferUsageFlags usage) {
  return allocator.create_buffer(
      BufferTemplate(name, size, usage, MemoryUsage::Auto, ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0));
}

}  // namespace

void MeshletSceneFixture::SetUp() {
  SceneGpuFixture::SetUp();
  // A failed ASSERT in the base returns only from the base's own SetUp, so it has to be checked
  // before gpu_ and allocator_ are used.
  if (HasFatalFailure()) return;
  ::testing::internal::CaptureStdout();
  materials_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
  meshes_.init(&gpu_, allocator_.get(), &repository_, &frame_provider_);
  ::testing::internal::GetCapturedStdout();
  // Set only after both init calls, so that release_systems does not clean up systems that were
  // never initialised.
  systems_ready_ = true;

  camera_ = host_buffer(*allocator_, "Camera Uniform Buffer", sizeof(PerFrameData), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  view_projections_ = host_buffer(*allocator_, "View Proj Light Storage Buffer", 2 * sizeof(LightViewProj),
                                  VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  directional_lights_ = host_buffer(*allocator_, "Directional Light Storage Buffer", 2 * sizeof(GpuDirectionalLight),
                                    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  point_lights_ =
      host_buffer(*allocator_, "Point Light Storage Buffer", sizeof(GpuPointLight), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  pbr_textures_ = std::make_shared<ImageArrayInstance>(
      "PBR Textures", [this] { return repository_.materials; }, 1280);
  graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
  // From 3 units away a 60 degree view spans 3 * tan(30 degrees) = 1.73 to each side, so an
  // unscaled square at the origin, reaching 1, fits whole. The setters write to the buffers
  // created above.
  set_camera(glm::vec3(0.0f, 0.0f, 3.0f));
  set_light_view_projection(glm::mat4(1.0f), glm::mat4(1.0f));
}

void MeshletSceneFixture::release_systems() {
  // The checks allow for a SetUp that stopped early and for a test that made no depth reader. The
  // systems go in the reverse order of their init.
  if (graph_) graph_->cleanup();
  if (nearest_) nearest_->destroy();
  if (!systems_ready_) return;
  meshes_.cleanup();
  materials_.cleanup();
}

uint64_t MeshletSceneFixture::add_square_mesh(uint32_t cells, uint64_t material, const SquareMapping& mapping) {
  // glTF's tangent runs along dp/du; w is +1 where cross(normal, tangent) runs
  // against dp/dv, towards the texture's up.
  const glm::mat2 xy_from_uv = glm::inverse(mapping.uv_from_xy);
  const glm::vec3 along_u(glm::normalize(xy_from_uv[0]), 0.0f), along_v(xy_from_uv[1], 0.0f);
  const float handedness = glm::dot(glm::cross(glm::vec3(0, 0, 1), along_u), along_v) < 0.0f ? 1.0f : -1.0f;
  std::vector<application::Vertex> vertices;
  std::vector<uint32_t> indices;
  for (uint32_t j = 0; j <= cells; ++j) {
    for (uint32_t i = 0; i <= cells; ++i) {
      const float s = float(i) / float(cells), t = float(j) / float(cells);
      application::Vertex vertex{};
      const glm::vec2 xy(2.0f * s - 1.0f, 1.0f - 2.0f * t);
      vertex.position = glm::vec3(xy, 0.0f);
      vertex.normal = glm::vec3(0.0f, 0.0f, mapping.normals ? 1.0f : 0.0f);
      if (mapping.tangents) vertex.tangent = glm::vec4(along_u, handedness);
      vertex.uv = mapping.origin + mapping.uv_from_xy * xy;
      vertices.push_back(vertex);
    }
  }
  for (uint32_t j = 0; j < cells; ++j) {
    for (uint32_t i = 0; i < cells; ++i) {
      // With cells = 2 the first cell has a = 0, b = 1, c = 3, d = 4 and gives the triangles 3, 4,
      // 1 and 3, 1, 0.
      const uint32_t a = j * (cells + 1) + i, b = a + 1, c = a + cells + 1, d = c + 1;
      // Counter-clockwise seen from +z (v grows downwards in y).
      indices.insert(indices.end(), {c, d, b, c, b, a});
    }
  }
  // The steps of a glTF primitive's import.
  application::MeshBuilder::optimize_mesh(vertices, indices);
  auto [positions, attributes] = application::MeshBuilder::pack_vertices(vertices);
  // Needs indices local to this mesh, as `positions` holds only its vertices, so it comes before
  // the offset is added. The three sizes are read before append_surface.
  application::MeshletData meshlets = application::MeshletBuilder::build_meshlets(
      positions, indices, uint32_t(repository_.surface_draws.size()),
      uint32_t(repository_.meshlet_vertex_indices.size()), uint32_t(repository_.meshlet_triangle_indices.size()));
  const auto vertex_offset = uint32_t(repository_.vertex_positions.size());
  // Makes the indices global to the store: with 9 vertices already there, local index 3 becomes
  // 12.
  for (uint32_t& index : indices) index += vertex_offset;
  MeshSurface surface = application::MeshBuilder::append_surface(positions, attributes, indices, meshlets, repository_);
  surface.material = material;
  ::testing::internal::CaptureStdout();
  factory_.create_mesh({surface}, "");
  ::testing::internal::GetCapturedStdout();
  return repository_.meshes.size() - 1;
}

Entity MeshletSceneFixture::add_node(uint64_t mesh, glm::vec3 position, glm::quat rotation, float scale) {
  ::testing::internal::CaptureStdout();
  const Entity entity = factory_.create_entity("", position, rotation, scale).first;
  ::testing::internal::GetCapturedStdout();
  factory_.link_entity_to_parent(entity, 0);
  repository_.mesh_components.emplace(entity, MeshComponent{true, mesh});
  return entity;
}

uint64_t MeshletSceneFixture::add_material(const MaterialConfig& config) {
  Material material;
  material.name = "test_material";
  material.config = config;
  material.is_dirty = true;
  // push_back stores a copy, so the config and the dirty flag have to be set before it.
  repository_.materials.push_back(material);
  return repository_.materials.size() - 1;
}

MaterialTexture MeshletSceneFixture::add_texture(uint32_t width, uint32_t height,
                                                 const std::vector<unsigned char>& rgba, VkFormat format) {
  ImageTemplate image_template("Test Texture");
  image_template.set_image_type(TextureType::Color, format, ImageType::Image2D)
      .set_image_size(width, height, 0)
      .set_initial_data(rgba.data(), rgba.size());
  auto image = allocator_->create_image(std::move(image_template));
  return {image, repository_.default_material.albedo.sampler->sampler_};
}

void MeshletSceneFixture::set_camera(glm::vec3 eye, const glm::mat4* cull_view) {
  // The eye must not be at the origin or straight above or below it: the view direction would be
  // zero or parallel to the up vector.
  view_ = glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  proj_ =
      application::projection_matrix(foundation::PerspectiveProjection{glm::radians(60.0f), 1.0f, 0.1f, 100.0f}, 1.0f);
  PerFrameData data;
  data.view = view_;
  data.inv_view = glm::inverse(view_);
  data.proj = proj_;
  data.inv_viewProj = glm::inverse(proj_ * view_);
  // A separate cull_view lets culling look from elsewhere than the drawing camera; null uses one
  // view for both.
  data.cull_view = cull_view ? *cull_view : view_;
  data.cull_proj = proj_;
  data.P00 = proj_[0][0];
  data.P11 = proj_[1][1];
  data.znear = 0.1f;
  data.zfar = 100.0f;
  // The planes come from the projection alone, so they are in view space and do not depend on the
  // eye.
  const auto planes = application::frustum_planes(proj_);
  std::copy(planes.begin(), planes.end(), data.frustum);
  camera_->copy_to_mapped(gpu_.getAllocator(), &data, sizeof(data));
}

void MeshletSceneFixture::set_light_view_projection(const glm::mat4& view, const glm::mat4& proj) {
  // The light names its entry 1, so the shader must follow the index.
  const LightViewProj entries[2] = {{glm::mat4(0.0f), glm::mat4(0.0f)}, {view, proj}};
  view_projections_->copy_to_mapped(gpu_.getAllocator(), entries, sizeof(entries));
  GpuDirectionalLight light;
  light.color = glm::vec3(1.0f);
  light.intensity = 1.0f;
  light.direction = glm::vec3(0.0f, 0.0f, 1.0f);
  light.view_projection = 1;
  directional_lights_->copy_to_mapped(gpu_.getAllocator(), &light, sizeof(light));
}

void MeshletSceneFixture::prepare_frame(bool no_tasks) {
  ::testing::internal::CaptureStdout();
  materials_.update(0.0f, UserInput{}, 1.0f);
  meshes_.update(0.0f, UserInput{}, 1.0f);
  ::testing::internal::GetCapturedStdout();

  task_commands_.clear();
  for (uint32_t d = 0; d < repository_.mesh_draws.size(); ++d) {
    const MeshDraw& draw = repository_.mesh_draws[d];
    // Splits a draw into runs of limited length. If kMeshletsPerTaskCommand were 64, 150 meshlets
    // would give commands of 64, 64 and 22; a draw without meshlets gives none.
    for (uint32_t first = 0; first < draw.meshlet_count; first += kMeshletsPerTaskCommand) {
      task_commands_.push_back(
          {d, draw.meshlet_offset + first, std::min(kMeshletsPerTaskCommand, draw.meshlet_count - first), 0});
    }
  }
  const MeshBuffers& buffers = *repository_.mesh_buffers;
  if (!task_commands_.empty()) {
    buffers.meshlet_task_commands_buffer->copy_to_mapped(gpu_.getAllocator(), task_commands_.data(),
                                                         task_commands_.size() * sizeof(MeshletTaskCommand));
  }
  // One row of task workgroups; the scenes here stay far below the limit of x.
  const auto commands = no_tasks ? 0u : uint32_t(task_commands_.size());
  ASSERT_LE(commands, kMaxTaskGroupsX);
  // With no_tasks the commands stay in their buffer and only the count becomes 0.
  const MeshTaskGroupCount groups{commands, 1, 1, commands};
  buffers.group_count_buffer->copy_to_mapped(gpu_.getAllocator(), &groups, sizeof(groups));
  allocator_->task_queue().flush();
}

void MeshletSceneFixture::draw() {
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) { graph_->execute(cmd); });
}

std::vector<std::shared_ptr<BufferInstance>> MeshletSceneFixture::geometry_buffers() const {
  // The entries can be told apart only by position, so their order matters to callers.
  // index_buffer is not among them.
  const MeshBuffers& b = *repository_.mesh_buffers;
  return {b.vertex_position_buffer, b.vertex_data_buffer,           b.meshlet_buffer,   b.meshlet_vertices,
          b.meshlet_triangles,      b.meshlet_task_commands_buffer, b.mesh_draw_buffer, b.group_count_buffer};
}

std::shared_ptr<ImageInstance> MeshletSceneFixture::add_target(const char* name, bool depth, uint32_t size) {
  ImageTemplate image_template(name);
  // A colour target keeps the template's default format; read_half4 can decode it only if a texel
  // is four half floats, 8 bytes.
  if (depth) image_template.set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D);
  image_template.set_image_size(size, size, 0);
  return graph_->add_resource(std::move(image_template), 0);
}

std::vector<glm::vec4> MeshletSceneFixture::read_half4(const ImageInstance& image) {
  const auto bytes = read_back_image(gpu_, *allocator_, image);
  std::vector<glm::vec4> texels(bytes.size() / 8);
  for (size_t i = 0; i < texels.size(); ++i) {
    uint16_t halves[4];
    std::memcpy(halves, bytes.data() + 8 * i, 8);
    for (int c = 0; c < 4; ++c) texels[i][c] = glm::unpackHalf1x16(halves[c]);
  }
  return texels;
}

std::shared_ptr<BufferInstance> MeshletSceneFixture::add_depth_reader(const std::shared_ptr<ImageInstance>& depth) {
  // One sampler serves all depth readers. Nearest filtering returns single texels, where a linear
  // filter could blend depths across an edge.
  if (!nearest_) {
    nearest_ = make_sampler_instance(
        SamplerTemplate("Nearest", VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
                        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_FALSE, 0.0f, 0.0f, 1000.0f, 1.0f),
        gpu_.getDevice());
  }
  // At 16 bytes per texel a 64 by 64 image needs 65536 bytes; read_depth steps through the buffer
  // with the same stride.
  const auto texels = graph_->add_resource(allocator_->create_buffer(
      BufferTemplate(std::string(depth->name) + " Texels", uint64_t(depth->extent.width) * depth->extent.height * 16,
                     VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryUsage::GpuOnly, 0,
                     VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0)));
  graphics::PassBindings reader;
  reader
      .add_image_binding(0, 0, depth, nearest_->sampler_, ResourceUsage::Read,
                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_COMPUTE_BIT)
      .add_buffer_binding(0, 1, texels, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                          VK_SHADER_STAGE_COMPUTE_BIT);
  ::testing::internal::CaptureStdout();
  graph_->add_pass<ComputeTestPass>(
      &gpu_,
      ComputeTestPass::Setup{
          "Depth Reader", "sample_image.comp.spv", std::move(reader), {}, std::array<uint32_t, 2>{0, 0}, std::nullopt});
  ::testing::internal::GetCapturedStdout();
  return texels;
}

std::vector<float> MeshletSceneFixture::read_depth(const BufferInstance& texels) {
  const auto bytes = read_back_buffer(gpu_, *allocator_, texels);
  std::vector<float> depths(bytes.size() / 16);
  // The depth is the first float of each 16-byte record; the other 12 bytes are skipped.
  for (size_t i = 0; i < depths.size(); ++i) std::memcpy(&depths[i], bytes.data() + 16 * i, 4);
  return depths;
}

// Casts a ray through the pixel's centre and intersects it with the square's plane. For size 64, x
// = 0 gives ndc 0.5 / 64 * 2 - 1 = -0.984. `scale` must not be 0, as the hit point is divided by
// it.
MeshletSceneFixture::SquareHit MeshletSceneFixture::hit_square(const glm::mat4& view_proj, uint32_t x, uint32_t y,
                                                               uint32_t size, glm::vec3 position, glm::quat rotation,
                                                               float scale, float margin) {
  // Framebuffer y = 0 is ndc y = -1 whatever the projection flips.
  const glm::vec2 ndc((float(x) + 0.5f) / float(size) * 2.0f - 1.0f, (float(y) + 0.5f) / float(size) * 2.0f - 1.0f);
  const glm::mat4 inverse = glm::inverse(view_proj);
  const auto unproject = [&](float z) {
    const glm::vec4 p = inverse * glm::vec4(ndc, z, 1.0f);
    return glm::vec3(p) / p.w;
  };
  const glm::vec3 origin = unproject(0.0f), target = unproject(1.0f);
  const glm::vec3 normal = rotation * glm::vec3(0.0f, 0.0f, 1.0f);
  const glm::vec3 direction = target - origin;
  SquareHit hit;
  const float facing = glm::dot(normal, direction);
  // A ray parallel to the plane has no single hit point, and the division below would blow up.
  // `local` and `depth` are not set here.
  if (std::abs(facing) < 1e-6f) {
    hit.outside = true;
    return hit;
  }
  // t is 0 at the ray's end with depth 0 and 1 at the end with depth 1. From z = 2.9 to z = -97,
  // the plane z = 0 is met at -2.9 / -99.9 = 0.029. Any t beyond 0 to 1 lies outside the clip
  // volume.
  const float t = glm::dot(normal, position - origin) / facing;
  if (t < 0.0f || t > 1.0f) {
    hit.outside = true;
    return hit;
  }
  const glm::vec3 world = origin + t * direction;
  const glm::vec3 local = glm::inverse(rotation) * (world - position) / scale;
  hit.local = glm::vec2(local);
  const float extent = std::max(std::abs(local.x), std::abs(local.y));
  // Pixels near the edge are neither inside nor outside: with a margin of 0.05, an extent of 0.97
  // sets both flags false, so a test can leave out pixels where rasterisation may go either way.
  hit.inside = extent < 1.0f - margin;
  hit.outside = extent > 1.0f + margin;
  const glm::vec4 clip = view_proj * glm::vec4(world, 1.0f);
  hit.depth = clip.z / clip.w;
  return hit;
}

}  // namespace velmora::testing
