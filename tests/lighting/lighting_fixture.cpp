/*
 * Builds the GPU inputs of a lighting pass out of known values, runs the pass, and offers the
 * CPU-side maths that tests compare its output with. SetUp creates the images and buffers and
 * fills them with defaults; a test may then overwrite them through the fill functions or the light
 * vectors, call make_pass, and call run to get the lit pixels. The G-buffer fill also keeps its
 * surfaces on the CPU, so that expected colours can start from the same data. The helpers for
 * positions, view vectors and plane depth all read frame_, the same camera data the pass is given.
 */
#include "lighting/lighting_fixture.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <utility>

#include "foundation/luminance_unit.hpp"
#include "foundation/pre_exposure.hpp"
#include "graphics/gpu/image_decoding.hpp"
#include "support/write_image.hpp"

namespace velmora::testing {

namespace {

using foundation::ImageType;
using foundation::TextureType;

constexpr glm::vec3 kEye{0.0f, 0.0f, 5.0f};

foundation::ImageTemplate image_template(const char* name, TextureType texture, VkFormat format, ImageType type,
                                         uint32_t width, uint32_t height, uint32_t depth = 0, bool mipmapped = false) {
  foundation::ImageTemplate result(name);
  result.set_image_type(texture, format, type);
  result.set_image_size(width, height, depth);
  result.mipmapped = mipmapped;
  return result;
}

// Appends each value as two bytes in the host's byte order, so four values make one eight-byte
// RGBA16 texel. For example 1.0 becomes 0x3C00, stored as 00 3C on a little-endian machine.
void put_halves(std::vector<unsigned char>& bytes, std::initializer_list<float> values) {
  for (const float value : values) {
    const uint16_t half = glm::packHalf1x16(value);
    const auto* raw = reinterpret_cast<const unsigned char*>(&half);
    bytes.insert(bytes.end(), raw, raw + sizeof(half));
  }
}

std::vector<unsigned char> float_bytes(const std::vector<float>& values) {
  std::vector<unsigned char> bytes(values.size() * sizeof(float));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

}  // namespace

void LightingFixture::SetUp() {
  PassFixture::SetUp();
  // With no device there is nothing to create resources on, so the members below stay unset and
  // pass_ stays null; release copes with that.
  if (gpu_.getDevice() == VK_NULL_HANDLE) return;

  frame_.view = glm::lookAt(kEye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  frame_.inv_view = glm::inverse(frame_.view);
  // The engine's depth: 1 at the near plane, 0 at the far one.
  frame_.proj = glm::perspectiveRH_ZO(glm::radians(60.0f), float(kWidth) / float(kHeight), 100.0f, 0.1f);
  // Vulkan's clip space has Y pointing down while glm's projection assumes up. The flip has to
  // come before inv_viewProj is computed, or world_position would mirror the image vertically.
  frame_.proj[1][1] *= -1.0f;
  frame_.inv_viewProj = glm::inverse(frame_.proj * frame_.view);
  frame_.znear = 0.1f;
  frame_.zfar = 100.0f;

  // The buffer receives a copy of frame_ as it stands here, so the matrices above must be complete
  // first. A later change to frame_ does not reach this buffer by itself.
  camera_buffer_ =
      add_buffer("Camera Uniform Buffer", VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, sizeof(frame_), &frame_, sizeof(frame_));
  constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  // Room for two records of a view and a projection matrix, 64 bytes each. The directional buffer
  // below likewise holds two records, and the point and spot buffers kLightCapacity each;
  // write_lights has to stay within these sizes.
  view_proj_buffer_ = add_buffer("View Proj Light Storage Buffer", kStorage, 2 * 128);
  directional_buffer_ = add_buffer("Directional Light Storage Buffer", kStorage, 2 * 32);
  point_buffer_ = add_buffer("Point Light Storage Buffer", kStorage, kLightCapacity * 32);
  spot_buffer_ = add_buffer("Spot Light Storage Buffer", kStorage, kLightCapacity * 64);

  constexpr VkFormat kRgba16 = VK_FORMAT_R16G16B16A16_SFLOAT;
  constexpr VkFormat kRgba32 = VK_FORMAT_R32G32B32A32_SFLOAT;
  const auto input = [this](foundation::ImageTemplate image) { return add_image(std::move(image), 1); };
  environment_ = add_input_cube_map("Environment Map Texture", kRgba32, 4, /*mipmapped=*/true);
  irradiance_ = add_input_cube_map("Irradiance Map Texture", kRgba32, 4);
  brdf_lut_ =
      input(image_template("BRDF LUT Texture", TextureType::Color, kRgba16, ImageType::Image2D, kLutSize, kLutSize));
  gbuffer_1_ = input(image_template("G Buffer 1", TextureType::Color, kRgba16, ImageType::Image2D, kWidth, kHeight));
  gbuffer_2_ = input(image_template("G Buffer 2", TextureType::Color, kRgba16, ImageType::Image2D, kWidth, kHeight));
  gbuffer_3_ = input(image_template("G Buffer 3", TextureType::Color, kRgba16, ImageType::Image2D, kWidth, kHeight));
  depth_ = input(
      image_template("G Buffer Depth", TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D, kWidth, kHeight));
  shadow_map_ = input(image_template("Shadow Map", TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D,
                                     kShadowSize, kShadowSize));
  // Each slice is a uniform 4 by 4 block, so lookups vary with depth alone. Sixteen texels per
  // slice is also what the function overload of fill_scattering writes.
  scattering_ = input(image_template("Integrated Light Scattering Texture", TextureType::Color, kRgba16,
                                     ImageType::Image3D, 4, 4, kFroxelSlices));
  occlusion_ = input(image_template("Ambient Occlusion Texture", TextureType::Color, VK_FORMAT_R16_SFLOAT,
                                    ImageType::Image2D, kWidth / 2, kHeight / 2));
  scene_lit_ = input(image_template("Scene Lit", TextureType::Color, kRgba16, ImageType::Image2D, kWidth, kHeight));
  average_luminance_ = input(
      image_template("Luminance Average Value", TextureType::Color, VK_FORMAT_R16_SFLOAT, ImageType::Image2D, 1, 1));
  tlas_ = std::make_shared<foundation::AccelerationStructureInstance>(nullptr);
  masked_surfaces_.traced_surfaces = add_buffer("Traced Surface Storage Buffer", kStorage, 64);
  masked_surfaces_.indices = add_buffer("Index Storage Buffer", kStorage, 64);
  masked_surfaces_.vertex_data = add_buffer("Vertex Data Storage Buffer", kStorage, 64);
  masked_surfaces_.materials = add_buffer("Material Storage Buffer", kStorage, 64);
  // The lambda reads materials_ when it is called, not here, so a test can fill that member after
  // SetUp. It captures this, which ties its use to the fixture's lifetime.
  masked_surfaces_.pbr_textures = std::make_shared<foundation::ImageArrayInstance>(
      "PBR Textures", [this] { return materials_; }, 1280);

  // Defaults: the varied surface on the plane with a few sky pixels, nothing
  // in shadow, black maps, clear air, no occlusion.
  fill_gbuffer(varied_surface);
  const float plane = plane_depth();
  // Depth 0 is the far plane and so counts as sky. The pattern puts sky on diagonals, for instance
  // at pixels (0, 0), (3, 4) and (7, 0), with surface pixels between them.
  fill_depth([plane](uint32_t x, uint32_t y) { return (x + y) % 7 == 0 ? 0.0f : plane; });
  fill_shadow_map(1.0f);
  fill_environment({});
  fill_irradiance({});
  fill_brdf_lut([](uint32_t, uint32_t) { return glm::vec2(0.0f); });
  fill_scattering({0.0f, 0.0f, 0.0f, 1.0f});
  fill_occlusion(1.0f);
  fill_average_luminance(1.0f / foundation::kPreExposureHeadroom);
  // Pixels the pass leaves alone would show this.
  clear_image(*scene_lit_, glm::vec4(7.0f), 0, 1, VK_IMAGE_LAYOUT_GENERAL);
  write_lights();
}

void LightingFixture::release() {
  // The pass was given a pointer to gpu_, so it is cleaned up and destroyed before the base class
  // releases its own resources. It is null when a test never called make_pass.
  if (pass_) pass_->cleanup();
  pass_.reset();
  PassFixture::release();
}

// Call this after use_brdf_table or use_engine_brdf_table, since those replace brdf_lut_ with a
// new image and the pass is handed whichever one is current.
void LightingFixture::make_pass() {
  // A forced count wins over the vector's size, so a test can state a number that differs from the
  // records it uploaded. With three point lights and point_count_ set to 0, the pass is told 0;
  // with point_count_ unset it is told 3.
  const auto count = [](const std::optional<uint32_t>& forced, size_t size) {
    return forced ? *forced : static_cast<uint32_t>(size);
  };
  // The configuration, frame and light counts go in as callbacks that read the members when the
  // pass asks, so changes made after this call are still seen. They capture this, while count is
  // captured by copy because it is a local that ends with this function.
  pass_ = std::make_unique<graphics::LightingPass>(
      camera_buffer_, environment_, irradiance_, brdf_lut_, average_luminance_, view_proj_buffer_, directional_buffer_,
      point_buffer_, spot_buffer_, gbuffer_1_, gbuffer_2_, gbuffer_3_, depth_, shadow_map_, scattering_, occlusion_,
      scene_lit_, tlas_, masked_surfaces_, nearest_->sampler_, linear_->sampler_, cubemap_->sampler_, &gpu_,
      [this] { return config_; }, [this] { return frame_; },
      [this, count] { return count(directional_count_, directional_lights_.size()); },
      [this, count] { return count(point_count_, point_lights_.size()); },
      [this, count] { return count(spot_count_, spot_lights_.size()); });
}

std::vector<glm::vec4> LightingFixture::run() {
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
    pass_->execute(cmd);
    // Makes the compute shader's writes to the output available to the commands that follow,
    // including the later read-back of scene_lit_. Without it that read could see old contents.
    VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_SHADER_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT;
    VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cmd, &dependency);
  });
  const std::vector<float> values = read_floats(*scene_lit_);
  std::vector<glm::vec4> pixels(kWidth * kHeight);
  // Four floats make one pixel, so pixel 2 takes values 8 to 11. Rows follow one another, which
  // puts pixel (x, y) at y * kWidth + x, the same index stored_surface uses.
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = {values[i * 4], values[i * 4 + 1], values[i * 4 + 2], values[i * 4 + 3]};
  }
  return pixels;
}

void LightingFixture::fill_gbuffer(const std::function<ReferenceSurface(uint32_t, uint32_t)>& surface) {
  std::vector<unsigned char> g1, g2, g3;
  // The surfaces are kept in full float precision, row by row, for stored_surface. Clearing first
  // keeps that index right when a test fills the G-buffer a second time.
  surfaces_.clear();
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const ReferenceSurface s = surface(x, y);
      surfaces_.push_back(s);
      put_halves(g1, {s.albedo.r, s.albedo.g, s.albedo.b, s.metallic});
      put_halves(g2, {s.normal.x, s.normal.y, s.normal.z, s.roughness});
      put_halves(g3, {s.emissive.r, s.emissive.g, s.emissive.b, s.occlusion});
    }
  }
  // The pass reads the G-buffer as storage images.
  for (const auto& [image, bytes] :
       {std::pair{gbuffer_1_, &g1}, std::pair{gbuffer_2_, &g2}, std::pair{gbuffer_3_, &g3}}) {
    write_image(gpu_, *allocator_, *image, *bytes);
    transition(*image, VK_IMAGE_LAYOUT_GENERAL);
  }
}

void LightingFixture::fill_depth(const std::function<float(uint32_t, uint32_t)>& depth) {
  std::vector<float> values;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) values.push_back(depth(x, y));
  }
  write_image(gpu_, *allocator_, *depth_, float_bytes(values));
  // Depth is left in the layout for sampled reads, unlike the G-buffer colour images, which go to
  // GENERAL.
  transition(*depth_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void LightingFixture::fill_shadow_map(float depth) {
  fill_shadow_map([depth](uint32_t, uint32_t) { return depth; });
}

void LightingFixture::fill_shadow_map(const std::function<float(uint32_t x, uint32_t y)>& depth) {
  std::vector<float> values;
  for (uint32_t y = 0; y < kShadowSize; ++y) {
    for (uint32_t x = 0; x < kShadowSize; ++x) values.push_back(depth(x, y));
  }
  write_image(gpu_, *allocator_, *shadow_map_, float_bytes(values));
  transition(*shadow_map_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void LightingFixture::fill_environment(const std::array<glm::vec3, 6>& faces) {
  // One clear per cube face, in Vulkan's layer order +X, -X, +Y, -Y, +Z, -Z. An empty argument
  // list value-initialises the array and so gives six black faces.
  for (uint32_t face = 0; face < 6; ++face) {
    clear_image(*environment_, glm::vec4(faces[face], 1.0f), face, 1);
  }
}

void LightingFixture::fill_irradiance(const std::array<glm::vec3, 6>& faces) {
  for (uint32_t face = 0; face < 6; ++face) {
    clear_image(*irradiance_, glm::vec4(faces[face], 1.0f), face, 1);
  }
}

// Writes exactly kLutSize by kLutSize texels, so it fits the image made in SetUp and not a table
// of another size set by use_brdf_table. The callback gets the column first, then the row, and its
// two values land in red and green.
void LightingFixture::fill_brdf_lut(const std::function<glm::vec2(uint32_t, uint32_t)>& texel) {
  std::vector<unsigned char> bytes;
  for (uint32_t row = 0; row < kLutSize; ++row) {
    for (uint32_t column = 0; column < kLutSize; ++column) {
      const glm::vec2 value = texel(column, row);
      put_halves(bytes, {value.x, value.y, 0.0f, 1.0f});
    }
  }
  write_image(gpu_, *allocator_, *brdf_lut_, bytes);
}

// Swaps in a new image because the size may differ from kLutSize. The texels must number size *
// size, row by row.
void LightingFixture::use_brdf_table(uint32_t size, const std::vector<glm::vec2>& texels) {
  brdf_lut_ = add_image(image_template("BRDF LUT Texture", TextureType::Color, VK_FORMAT_R16G16B16A16_SFLOAT,
                                       ImageType::Image2D, size, size),
                        1);
  std::vector<unsigned char> bytes;
  for (const glm::vec2 texel : texels) put_halves(bytes, {texel.x, texel.y, 0.0f, 1.0f});
  write_image(gpu_, *allocator_, *brdf_lut_, bytes);
}

void LightingFixture::use_engine_brdf_table() {
  const std::filesystem::path path = std::filesystem::path(VELMORA_SOURCE_DIR) / "assets" / "bdrf_lut.png";
  const graphics::ImageData image = graphics::load_image_rgba8(path);
  std::vector<glm::vec2> texels;
  // Each pixel is four bytes, of which red and green are used. Dividing by 255 maps the byte range
  // to 0 to 1 with no gamma curve, so 128 becomes about 0.502. Only the width is passed on, which
  // relies on a square table.
  for (size_t i = 0; i < size_t{image.width} * image.height; ++i) {
    texels.emplace_back(image.pixels[i * 4] / 255.0f, image.pixels[i * 4 + 1] / 255.0f);
  }
  use_brdf_table(image.width, texels);
}

void LightingFixture::fill_scattering(glm::vec4 value) { clear_image(*scattering_, value, 0, 1); }

void LightingFixture::fill_scattering(const std::function<glm::vec4(float)>& integral) {
  std::vector<unsigned char> bytes;
  for (uint32_t k = 0; k < kFroxelSlices; ++k) {
    // Each slice stores the integral up to its far edge, as a fraction of the whole depth range:
    // the first gets 1 / kFroxelSlices and the last exactly 1.
    const glm::vec4 texel = integral((float(k) + 1.0f) / float(kFroxelSlices));
    for (uint32_t i = 0; i < 4 * 4; ++i) put_halves(bytes, {texel.r, texel.g, texel.b, texel.a});
  }
  write_image(gpu_, *allocator_, *scattering_, bytes);
}

void LightingFixture::fill_occlusion(float value) {
  clear_image(*occlusion_, glm::vec4(value), 0, 1, VK_IMAGE_LAYOUT_GENERAL);
}

void LightingFixture::fill_average_luminance(float value) {
  write_image(gpu_, *allocator_, *average_luminance_, half_texels({value}));
}

// SetUp uploads the lights once, so a test that edits the vectors afterwards must call this again.
// Records are copied byte for byte, which makes their C++ layout part of the contract with the
// shader.
void LightingFixture::write_lights() {
  const auto write = [this](const auto& records, const std::shared_ptr<foundation::BufferInstance>& buffer) {
    // An empty vector leaves the buffer's old records in place. The pass is then told a count of
    // 0, unless the test forces another one.
    if (records.empty()) return;
    buffer->copy_to_mapped(gpu_.getAllocator(), records.data(), records.size() * sizeof(records[0]));
  };
  write(directional_lights_, directional_buffer_);
  write(point_lights_, point_buffer_);
  write(spot_lights_, spot_buffer_);
  write(view_projections_, view_proj_buffer_);
}

// Goes from a pixel centre back to the world through inv_viewProj. With a width of 8, x = 0 gives
// uv 0.0625 and clip x -0.875. Y needs no flip here because the projection already contains it. A
// test that changes the camera must update inv_viewProj too.
glm::vec3 LightingFixture::world_position(uint32_t x, uint32_t y, float depth) const {
  const glm::vec2 uv((float(x) + 0.5f) / float(kWidth), (float(y) + 0.5f) / float(kHeight));
  const glm::vec4 world = frame_.inv_viewProj * glm::vec4(uv * 2.0f - 1.0f, depth, 1.0f);
  return glm::vec3(world) / world.w;
}

// Element [2][3] is the weight of view-space z in clip w: -1 for the perspective set in SetUp, 0
// for an orthographic one. Column 2 of inv_view is the camera's backward axis, since a
// right-handed view looks along -Z.
glm::vec3 LightingFixture::view_vector(glm::vec3 p) const {
  // Towards the eye, or for an orthographic camera (clip w independent of
  // depth) against its forward axis, the same for every pixel.
  if (frame_.proj[2][3] == 0.0f) return glm::normalize(glm::vec3(frame_.inv_view[2]));
  // Column 3 of inv_view is the eye's world position, (0, 0, 5) with the default camera.
  return glm::normalize(glm::vec3(frame_.inv_view[3]) - p);
}

// Projects a point on the view axis. Depth depends only on the distance along that axis, so one
// value serves a whole plane facing the camera. With the default planes, a distance of 5 would
// give about 0.019, as reversed depth falls off quickly from 1.
float LightingFixture::plane_depth() const {
  const glm::vec4 clip = frame_.proj * glm::vec4(0.0f, 0.0f, -kPlaneDistance, 1.0f);
  return clip.z / clip.w;
}

// Mixes gradients with short repeating patterns so neighbouring pixels differ in several inputs at
// once. Metallic repeats every 3 columns and occlusion every 4, so their pairs recur after 12;
// roughness and emission together recur after 6 rows.
ReferenceSurface LightingFixture::varied_surface(uint32_t x, uint32_t y) {
  const float u = float(x) / float(kWidth - 1);
  const float v = float(y) / float(kHeight - 1);
  ReferenceSurface s;
  s.albedo = {0.2f + 0.6f * u, 0.5f, 0.8f - 0.5f * v};
  // Gives 0, 0.5 and 1 in turn, covering both ends and a blend.
  s.metallic = float(x % 3) / 2.0f;
  // Roughness in the middle of the BRDF table's rows 1, 2 and 3.
  s.roughness = std::array{0.3f, 0.6f, 0.85f}[y % 3];
  // Tilts the normal away from the image centre, where it would be (0, 0, 1) towards the default
  // eye. At the right edge, halfway down, it is about (0.29, 0, 0.96).
  s.normal = glm::normalize(glm::vec3((u - 0.5f) * 0.6f, (0.5f - v) * 0.6f, 1.0f));
  // A few hundredths once in the luminance unit, beside the tests' lights of about one.
  s.emissive = glm::vec3(0.05f, 0.0f, 0.1f) / foundation::kLuminanceUnit * float(y % 2);
  s.occlusion = 1.0f - 0.1f * float(x % 4);
  return s;
}

// Returns the surface as the shader reads it, after rounding to 16-bit floats, so the expected
// colour carries the same error. An albedo of 0.2, for example, becomes about 0.19995. Rounding
// disturbs the normal's unit length, hence the second normalize.
ReferenceSurface LightingFixture::stored_surface(uint32_t x, uint32_t y) const {
  ReferenceSurface s = surfaces_[y * kWidth + x];
  s.albedo = half_rounded(s.albedo);
  s.metallic = half_rounded(s.metallic);
  s.normal = glm::normalize(half_rounded(s.normal));
  s.roughness = half_rounded(s.roughness);
  s.emissive = half_rounded(s.emissive);
  s.occlusion = half_rounded(s.occlusion);
  return s;
}

// Maps a world point to shadow map coordinates for the first directional light, using the matrices
// its view_projection index selects. A missing light or a bad index throws through at().
glm::vec3 LightingFixture::light_space(glm::vec3 p) const {
  const auto& light = view_projections_.at(directional_lights_.at(0).view_projection);
  const glm::vec4 clip = light.proj * light.view * glm::vec4(p, 1.0f);
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  // X and y go from -1..1 to the 0..1 of texture coordinates, so -0.5 becomes 0.25. Z is left
  // alone because Vulkan depth already runs from 0 to 1.
  return {ndc.x * 0.5f + 0.5f, ndc.y * 0.5f + 0.5f, ndc.z};
}

void LightingFixture::expect_near(glm::vec4 actual, glm::vec4 expected, uint32_t x, uint32_t y) {
  for (int c = 0; c < 4; ++c) {
    // Allows 1 percent of the expected value but never less than 0.002, which takes over below
    // 0.2. So 5 may be off by 0.05, and 0 by 0.002 instead of having to match exactly.
    const float tolerance = std::max(2e-3f, 1e-2f * std::abs(expected[c]));
    EXPECT_NEAR(actual[c], expected[c], tolerance) << "pixel " << x << ", " << y << " channel " << c;
  }
}

}  // namespace velmora::testing
