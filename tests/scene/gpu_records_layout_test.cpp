/*
 * Checks that a compute shader and the C++ structs place each record's fields at the same bytes.
 * The fixture fills a mapped buffer with a known pattern, runs the shader once on it through
 * device addresses and leaves the result for the tests to read. For the records the shader writes
 * a running count, one step per field, and a Counter replays that count over the C++ fields, so
 * the blocks of the test must stay in the shader's order. A second test compares constants known
 * to both sides.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/gpu_records.hpp"
#include "foundation/luminance_unit.hpp"
#include "foundation/material.hpp"
#include "foundation/render_config.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/shader_module.hpp"
#include "support/gpu_fixture.hpp"

namespace velmora {
namespace {

using namespace foundation;

// Where the layout shader puts each record in its output buffer.
constexpr size_t kVertexPosition = 0, kVertexData = 64, kMeshlet = 128, kMeshDraw = 192, kTracedSurface = 272,
                 kMaterial = 320,
                 kDirectional = 384, kPoint = 448, kSpot = 512, kLightViewProj = 640, kPerFrame = 768,
                 kUniformFrame = 1280, kParams = 1792, kConstants = 2560, kBufferSize = 2624;
// The render configuration's blocks, from kParams on.
constexpr size_t kSkybox = 0, kSsao = 64, kHdr = 128, kLuminance = 256, kLighting = 320, kVolumetric = 448;

// Runs the layout shader once and reads its output back.
class GpuRecordsLayout : public testing::GpuFixture {
 protected:
  // Runs before each test, so each gets its own buffer and its own dispatch. The steps depend on
  // each other: the buffer must exist and be filled before its address is handed to the shader,
  // and the results are ready when this returns.
  void SetUp() override {
    GpuFixture::SetUp();
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = kBufferSize;
    // The shader is given nothing but addresses, with no descriptor sets, so the buffer needs the
    // device address usage.
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    AllocationCreateInfo allocation{};
    allocation.flags = ALLOCATION_CREATE_MAPPED_BIT | ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    allocation.usage = MemoryUsage::Auto;
    // Coherent memory lets the fill below reach the device without a flush, and the results be
    // read without an invalidate.
    allocation.required_flags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    AllocationInfo allocation_info;
    ASSERT_EQ(gpu_.getAllocator()->create_buffer(&info, &allocation, &buffer_, &allocation_, &allocation_info),
              VK_SUCCESS);
    mapped_ = static_cast<uint8_t*>(allocation_info.mapped_data);
    ASSERT_NE(mapped_, nullptr);
    // Bytes the shader leaves alone keep 0xAB. A skipped field then shows up as a wrong value, and
    // a write past a record as a changed pattern.
    std::memset(mapped_, 0xAB, kBufferSize);
    VkBufferDeviceAddressInfo address_info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    address_info.buffer = buffer_;
    address_ = vkGetBufferDeviceAddress(gpu_.getDevice(), &address_info);

    const VkDevice device = gpu_.getDevice();
    // The path is relative, so the test depends on the working directory it's started from.
    module_ = graphics::load_shader_module("../shaders/test/gpu_records_layout.comp.spv", device);
    // Room for four 8-byte addresses, 32 bytes in all; it must match the array pushed below.
    VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, 4 * sizeof(VkDeviceAddress)};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    vk_check(vkCreatePipelineLayout(device, &layout_info, nullptr, &layout_), "vkCreatePipelineLayout");
    VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipeline_info.stage.module = module_;
    pipeline_info.stage.pName = "main";
    pipeline_info.layout = layout_;
    vk_check(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline_),
             "vkCreateComputePipelines");

    // Four regions of one buffer: the records from its start, the second frame record at 1280, the
    // configuration blocks at 1792 and the constants at 2560. These offsets and the shader's own
    // placement within each region have to agree.
    const VkDeviceAddress addresses[4] = {address_, address_ + kUniformFrame, address_ + kParams,
                                          address_ + kConstants};
    // The tests read the mapping without waiting, so they rely on the work being complete when
    // this call returns.
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
      vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
      vkCmdPushConstants(cmd, layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(addresses), addresses);
      vkCmdDispatch(cmd, 1, 1, 1);
      // Makes the shader's writes visible to host reads. Coherent memory alone doesn't replace
      // this barrier.
      VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
      barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
      barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
      vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                           nullptr, 0, nullptr);
    });
  }

  // A failed assertion can end SetUp() early, so handles still null are skipped. The mapping goes
  // away with the buffer, so read() can't be used after this.
  void release() override {
    const VkDevice device = gpu_.getDevice();
    if (pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline_, nullptr);
    if (layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, layout_, nullptr);
    if (module_ != VK_NULL_HANDLE) vkDestroyShaderModule(device, module_, nullptr);
    if (buffer_ != VK_NULL_HANDLE) gpu_.getAllocator()->destroy_buffer(buffer_, allocation_);
  }

  // Copies the bytes out, which avoids alignment and aliasing trouble. T must be trivially
  // copyable, and offset + sizeof(T) must stay within kBufferSize.
  template <typename T>
  T read(size_t offset) const {
    T value;
    std::memcpy(&value, mapped_ + offset, sizeof(T));
    return value;
  }

  VkBuffer buffer_ = VK_NULL_HANDLE;
  Allocation allocation_ = nullptr;
  uint8_t* mapped_ = nullptr;
  VkDeviceAddress address_ = 0;
  VkShaderModule module_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
};

// Follows the shader's counter through the fields, in the C++ declaration order.
class Counter {
 public:
  // Counting from 1 keeps a zeroed first field from passing. Another start value replays a stretch
  // that was already checked.
  explicit Counter(uint32_t start = 1) : k_(start) {}
  // Each call uses up one number, pass or fail, so one wrong field doesn't shift the checks after
  // it. Leaving out a field does: all later values are then off by one.
  void f(float v) { EXPECT_EQ(v, static_cast<float>(k_++)); }
  void u(uint32_t v) { EXPECT_EQ(v, k_++); }
  // A narrow field still takes one whole step and holds just the low bits: at count 300 a byte
  // reads 300 & 0xFF = 44.
  void b(uint8_t v) { EXPECT_EQ(v, k_++ & 0xFFu); }
  void h(uint16_t v) { EXPECT_EQ(v, k_++ & 0xFFFFu); }
  // The comma operator evaluates left to right, so the components take their numbers in order;
  // function arguments would give no such guarantee.
  void f3(const glm::vec3& v) { f(v.x), f(v.y), f(v.z); }
  void f4(const glm::vec4& v) { f(v.x), f(v.y), f(v.z), f(v.w); }
  // Column by column, the order in which glm stores a matrix.
  void m4(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c) f4(m[c]);
  }
  uint32_t value() const { return k_; }

 private:
  uint32_t k_;
};

// The counter is passed by reference, so the caller goes on where the frustum planes end.
void check_per_frame(const PerFrameData& d, Counter& k) {
  for (const glm::mat4* m : {&d.view, &d.inv_view, &d.proj, &d.inv_viewProj, &d.cull_view, &d.cull_proj}) k.m4(*m);
  k.f(d.P00), k.f(d.P11), k.f(d.znear), k.f(d.zfar);
  for (const glm::vec4& plane : d.frustum) k.f4(plane);
}

TEST_F(GpuRecordsLayout, ShaderAndCppAgreeOnEveryField) {
  Counter k;
  {
    SCOPED_TRACE("GpuVertexPosition");
    const auto r = read<GpuVertexPosition>(kVertexPosition);
    // Padding is counted like a field: the position takes 1, 2 and 3, the padding word 4, and the
    // next record starts at 5.
    k.f3(r.position), k.u(r.zero);
  }
  {
    SCOPED_TRACE("GpuVertexData");
    const auto r = read<GpuVertexData>(kVertexData);
    for (uint8_t byte : r.normal) k.b(byte);
    k.b(r.zero0);
    for (uint8_t byte : r.tangent) k.b(byte);
    // The 16-bit texture coordinates are compared as raw integers, not decoded.
    k.h(r.uv[0]), k.h(r.uv[1]), k.u(r.zero1);
  }
  {
    SCOPED_TRACE("Meshlet");
    const auto r = read<Meshlet>(kMeshlet);
    k.f3(r.center), k.f(r.radius);
    // The count is unsigned: a stored 200 reads as -56 through int8_t, and the cast brings back
    // 200.
    for (int8_t byte : r.cone_axis) k.b(static_cast<uint8_t>(byte));
    k.b(static_cast<uint8_t>(r.cone_cutoff));
    k.u(r.vertex_offset), k.u(r.triangle_offset), k.u(r.draw_index);
    k.b(r.vertex_count), k.b(r.triangle_count);
    for (uint8_t byte : r.zero) k.b(byte);
  }
  {
    SCOPED_TRACE("MeshDraw");
    const auto r = read<MeshDraw>(kMeshDraw);
    k.f3(r.position), k.f(r.scale);
    // Checked with w last. A quaternion stored with w first would fail here on all four
    // components.
    k.f(r.rotation.x), k.f(r.rotation.y), k.f(r.rotation.z), k.f(r.rotation.w);
    k.f3(r.center), k.f(r.radius);
    for (uint32_t v : {r.meshlet_offset, r.meshlet_count, r.vertex_count, r.index_count, r.first_index,
                       r.vertex_offset, r.material, r.zero})
      k.u(v);
  }
  {
    SCOPED_TRACE("TracedSurface");
    const auto r = read<TracedSurface>(kTracedSurface);
    k.u(r.first_index), k.u(r.material);
  }
  {
    SCOPED_TRACE("MaterialConstants");
    const auto r = read<MaterialConstants>(kMaterial);
    // Six 16-bit values, padding included, fill 12 bytes, so the 32-bit flags after them sit on a
    // multiple of four.
    for (uint16_t v : {r.albedo_tex, r.metal_rough_tex, r.normal_tex, r.emissive_tex, r.occlusion_tex, r.padding})
      k.h(v);
    k.u(r.flags);
    for (float v : r.albedo_factor) k.f(v);
    k.f(r.roughness), k.f(r.metallic), k.f(r.occlusion_strength), k.f(r.alpha_cutoff);
    for (float v : r.emissive_factor) k.f(v);
    k.f(r.emissive_strength);
  }
  {
    SCOPED_TRACE("GpuDirectionalLight");
    const auto r = read<GpuDirectionalLight>(kDirectional);
    k.f3(r.color), k.f(r.intensity), k.f3(r.direction), k.u(r.view_projection);
  }
  {
    SCOPED_TRACE("GpuPointLight");
    const auto r = read<GpuPointLight>(kPoint);
    k.f3(r.color), k.f(r.intensity), k.f3(r.position), k.f(r.range);
  }
  {
    SCOPED_TRACE("GpuSpotLight");
    const auto r = read<GpuSpotLight>(kSpot);
    k.f3(r.color), k.f(r.intensity), k.f3(r.position), k.f(r.range), k.f3(r.direction);
    k.f(r.inner_cone_cos), k.f(r.outer_cone_cos);
    for (uint32_t v : r.zero) k.u(v);
  }
  {
    SCOPED_TRACE("LightViewProj");
    const auto r = read<LightViewProj>(kLightViewProj);
    k.m4(r.view), k.m4(r.proj);
  }
  // Must be taken before the storage copy is checked, because that check advances k.
  const uint32_t frame_start = k.value();
  {
    SCOPED_TRACE("PerFrameData (storage)");
    check_per_frame(read<PerFrameData>(kPerFrame), k);
  }
  {
    SCOPED_TRACE("PerFrameData (uniform)");
    // The second frame record repeats the numbers of the first, so it gets a counter of its own. k
    // stays where the storage copy ended, which is where SkyboxParams goes on.
    Counter again(frame_start);
    check_per_frame(read<PerFrameData>(kUniformFrame), again);
    // Nothing written past the record.
    EXPECT_EQ(read<uint32_t>(kUniformFrame + sizeof(PerFrameData)), 0xABABABABu);
  }
  {
    SCOPED_TRACE("SkyboxParams");
    const auto r = read<SkyboxParams>(kParams + kSkybox);
    k.f3(r.rayleigh), k.u(static_cast<uint32_t>(r.sky_mode)), k.f3(r.ozone), k.u(r.zero0), k.f3(r.mie), k.u(r.zero1);
  }
  {
    SCOPED_TRACE("SsaoParams");
    const auto r = read<SsaoParams>(kParams + kSsao);
    // The byte holds a count, not 0 or 1. It's copied out raw because loading such a value as a
    // bool is undefined.
    uint8_t flag;
    std::memcpy(&flag, &r.show_ssao, 1);
    k.b(flag);
    // Unlike the padding of a Meshlet, these bytes take no numbers. They must be 0 and not the
    // 0xAB fill, so the shader has to have written them.
    for (uint8_t byte : r.zero) EXPECT_EQ(byte, 0u);
    for (float v : {r.scale, r.bias, r.near_plane, r.far_plane, r.radius, r.attenuation_scale, r.distance_scale}) k.f(v);
  }
  {
    SCOPED_TRACE("HdrParams");
    const auto r = read<HdrParams>(kParams + kHdr);
    k.f(r.exposure), k.f(r.max_white), k.f(r.bloom_strength), k.f(r.hdr_factor);
    k.f4(r.lift), k.f4(r.gamma), k.f4(r.gain);
    uint8_t flag;
    std::memcpy(&flag, &r.show_bright_pass, 1);
    // Same treatment as show_ssao: the low byte carries the count and the rest must be zero.
    k.b(flag);
    for (uint8_t byte : r.zero) EXPECT_EQ(byte, 0u);
    k.u(static_cast<uint32_t>(r.tone_mapping_option));
    for (float v : {r.vignette_radius, r.vignette_softness, r.iso, r.shutter, r.aperture, r.ev_compensation,
                    r.saturation, r.contrast})
      k.f(v);
  }
  {
    SCOPED_TRACE("LuminanceParams");
    const auto r = read<LuminanceParams>(kParams + kLuminance);
    for (float v : {r.min_log_lum, r.max_log_lum, r.log_lum_range, r.inv_log_lum_range, r.time_coeff, r.num_pixels,
                    r.width, r.height})
      k.f(v);
  }
  {
    SCOPED_TRACE("LightingParams");
    const auto r = read<LightingParams>(kParams + kLighting);
    k.m4(r.inv_viewProj);
    // Enums are compared through their 32-bit value, so the count also lands in fields where it
    // names no enumerator.
    k.u(static_cast<uint32_t>(r.debug_mode)), k.u(r.num_dir_lights), k.u(r.num_point_lights), k.u(r.num_spot_lights);
    k.u(static_cast<uint32_t>(r.shading_mode)), k.u(static_cast<uint32_t>(r.shadow_mode));
    k.u(static_cast<uint32_t>(r.ibl_mode)), k.u(r.zero);
  }
  {
    SCOPED_TRACE("VolumetricLightingParams");
    const auto r = read<VolumetricLightingParams>(kParams + kVolumetric);
    k.f(r.halton_xy.x), k.f(r.halton_xy.y), k.f(r.jitter_scale), k.f(r.density_modifier), k.f(r.noise_scale);
    k.u(static_cast<uint32_t>(r.noise_type));
    k.f(r.noise_position_multiplier), k.f(r.noise_speed_multiplier), k.f(r.height_fog_density);
    k.f(r.height_fog_falloff), k.f3(r.box_position), k.f(r.box_fog_density);
    // This switch is compared as a full 32-bit value, whereas show_ssao is checked as one byte
    // followed by zeros.
    k.u(static_cast<uint32_t>(r.enable_spatial_filtering));
    k.f3(r.box_size), k.f(r.scattering_factor), k.f(r.phase_anisotropy), k.u(static_cast<uint32_t>(r.phase_type));
  }
}

// These are real values instead of counts, in eight consecutive 4-byte slots. A new constant needs
// the next offset, 32, here and in the shader; the region has room up to 64 bytes.
TEST_F(GpuRecordsLayout, ShaderAndCppAgreeOnTheSharedConstants) {
  EXPECT_EQ(read<uint32_t>(kConstants + 0), kNoTexture);
  // The four tangent bytes of a vertex, read as the shaders read them.
  EXPECT_EQ(read<uint32_t>(kConstants + 4), kNoTangent);
  EXPECT_EQ(read<uint32_t>(kConstants + 8), kMaxMeshDraws);
  EXPECT_EQ(read<uint32_t>(kConstants + 12), kMeshletsPerTaskCommand);
  EXPECT_EQ(read<uint32_t>(kConstants + 16), kMaxMeshletTaskCommands);
  EXPECT_EQ(read<uint32_t>(kConstants + 20), kMaxTaskGroupsX);
  // Compared exactly, so both sides must arrive at the same float, not merely a close one.
  EXPECT_EQ(read<float>(kConstants + 24), kLuminanceUnit);
  EXPECT_EQ(read<uint32_t>(kConstants + 28), kMaxTracedSurfaces);
}

}  // namespace
}  // namespace velmora
