/*
 * Drives the render engine through start-up and whole frames, then checks what it leaves behind:
 * the frame graph's resources and pass order, the tracked state of images, pixels read back and
 * the Vulkan calls made on the way. Calls are watched by static functions that a scoped hook puts
 * in place of a Vulkan function pointer; they note or alter the call and forward it to the
 * original the test has stored. Their state is static, so the fixture clears the shared counts and
 * logs before each test. A test that watches a call installs the hook, stores the original at
 * once, and only then runs the frames it wants to see.
 */
#include "graphics/render/render_engine.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>
#include <string>

#include <fmt/core.h>
#include <glm/gtc/packing.hpp>
#include <vulkan/vk_enum_string_helper.h>

#include <set>

#include "graphics/gpu/presentation_lost.hpp"
#include "support/read_back.hpp"
#include "support/render_engine_fixture.hpp"
#include "support/write_image.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora::graphics {
namespace {

using foundation::ImageType;
using foundation::TextureType;

// Counts of the calls a frame makes, and results to fake.
struct FrameCalls {
  // The hooks are plain function pointers with no object behind them, so what they count and fake
  // has to be static. The values outlive a test, which is why reset() exists.
  static inline int submits = 0;
  static inline int swapchains_created = 0;
  // Setting this to anything but VK_SUCCESS arms one fake failure: the hook returns it once and
  // puts VK_SUCCESS back, so the next frame acquires normally without help from the test.
  static inline VkResult acquire_result = VK_SUCCESS;
  static inline VkResult present_result = VK_SUCCESS;
  // The hooks call through these without a null check, so a test must store the pointer before
  // anything reaches the hooked function. reset() leaves them alone; each test that installs a
  // hook stores its original anew.
  static inline PFN_vkQueueSubmit2 submit_original = nullptr;
  static inline PFN_vkCreateSwapchainKHR create_original = nullptr;
  static inline PFN_vkAcquireNextImageKHR acquire_original = nullptr;
  static inline PFN_vkQueuePresentKHR present_original = nullptr;
  static inline PFN_vkCmdPipelineBarrier2 barrier_original = nullptr;
  // What the frames asked for, in order.
  static inline std::vector<VkImageMemoryBarrier2> image_barriers;
  // Waits are kept whole because their stage mask is checked as well as the semaphore; for signals
  // the handle is enough.
  static inline std::vector<VkSemaphoreSubmitInfo> submit_waits;
  static inline std::vector<VkSemaphore> submit_signals;
  static inline std::vector<std::pair<uint32_t, VkSemaphore>> presents;  // image index, semaphore waited

  // Flattens every wait and signal of the call into two lists before forwarding it. They are
  // copied because the arrays belong to the caller and need only live as long as the call.
  static VKAPI_ATTR VkResult VKAPI_CALL submit(VkQueue queue, uint32_t count, const VkSubmitInfo2* submits_in,
                                               VkFence fence) {
    // Counts calls, not batches: one call with count 2 adds one here, yet the semaphores of both
    // its batches are logged.
    ++submits;
    for (uint32_t i = 0; i < count; ++i) {
      for (uint32_t w = 0; w < submits_in[i].waitSemaphoreInfoCount; ++w) {
        submit_waits.push_back(submits_in[i].pWaitSemaphoreInfos[w]);
      }
      for (uint32_t w = 0; w < submits_in[i].signalSemaphoreInfoCount; ++w) {
        submit_signals.push_back(submits_in[i].pSignalSemaphoreInfos[w].semaphore);
      }
    }
    return submit_original(queue, count, submits_in, fence);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL create(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                               const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain) {
    // Counted before the call is forwarded, so an attempt that fails counts too.
    ++swapchains_created;
    return create_original(device, info, allocator, swapchain);
  }
  // Fails one acquisition without touching the semaphore, as a real out-of-date one does.
  static VKAPI_ATTR VkResult VKAPI_CALL acquire(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                                VkSemaphore semaphore, VkFence fence, uint32_t* index) {
    if (acquire_result != VK_SUCCESS) {
      const VkResult result = acquire_result;
      // Disarmed before returning, so that only one acquisition fails. The index is left unwritten
      // as well, so the caller must not use it after this result.
      acquire_result = VK_SUCCESS;
      return result;
    }
    return acquire_original(device, swapchain, timeout, semaphore, fence, index);
  }
  // Presents, then reports the given result once.
  static VKAPI_ATTR VkResult VKAPI_CALL present(VkQueue queue, const VkPresentInfoKHR* info) {
    // Logs the first image and the first wait semaphore only, so it relies on a present call that
    // names at least one of each. Entry i of the log belongs to the i-th presentation since the
    // last reset.
    presents.emplace_back(info->pImageIndices[0], info->pWaitSemaphores[0]);
    // The presentation goes through even when a failure is to be reported. It uses up the
    // semaphore's signal and gives the image back, so the following frame finds both in the state
    // a normal frame leaves; skipping it would leave the semaphore signalled and the image still
    // acquired.
    const VkResult real = present_original(queue, info);
    if (present_result != VK_SUCCESS) {
      const VkResult result = present_result;
      present_result = VK_SUCCESS;
      return result;
    }
    return real;
  }
  // Logs image barriers in the order they are recorded; memory and buffer barriers are passed on
  // but not logged.
  static VKAPI_ATTR void VKAPI_CALL barrier(VkCommandBuffer cmd, const VkDependencyInfo* info) {
    for (uint32_t i = 0; i < info->imageMemoryBarrierCount; ++i) image_barriers.push_back(info->pImageMemoryBarriers[i]);
    barrier_original(cmd, info);
  }

  // Empties the logs and disarms both fake results. A failure armed by one test and never used
  // would otherwise strike a frame of the next one.
  static void reset() {
    image_barriers.clear();
    submit_waits.clear();
    submit_signals.clear();
    presents.clear();
    submits = swapchains_created = 0;
    acquire_result = present_result = VK_SUCCESS;
  }
};

// Adds lookups by resource name to the engine fixture. The graph files its edges under handles, so
// each lookup walks all the edges and stops at the first one whose resource has the name.
class RenderEngineTest : public testing::RenderEngineFixture {
 protected:
  void SetUp() override {
    // Comes before the base set-up, so whatever that does starts from empty counts and with no
    // failure armed.
    FrameCalls::reset();
    RenderEngineFixture::SetUp();
  }

  std::shared_ptr<foundation::ResourceInstance> resource(const std::string& name) {
    for (const auto& [handle, edge] : engine_.frame_graph().edges) {
      if (edge->resource->name == name) return edge->resource;
    }
    // Marks the test as failed without ending it, and the caller gets null. A caller that goes on
    // to dereference the result should assert on it first, so that a missing name shows up as a
    // failure and not as a crash.
    ADD_FAILURE() << "no resource " << name;
    return nullptr;
  }
  std::shared_ptr<foundation::ImageInstance> image(const std::string& name) {
    // Null in two cases: the name is missing, which resource() reports, or it belongs to something
    // that is not an image, which only the caller's own check will show.
    return std::dynamic_pointer_cast<foundation::ImageInstance>(resource(name));
  }
  uint32_t external_flag(const std::string& name) {
    for (const auto& [handle, edge] : engine_.frame_graph().edges) {
      if (edge->resource->name == name) return edge->is_external;
    }
    // A value that equals neither 0 nor 1, so a missing name fails the expectation whichever flag
    // the test hopes for.
    return 99;
  }
};

TEST_F(RenderEngineTest, RenderTargetsHaveTheirNamesFormatsAndSizes) {
  init_engine();
  // Screen-sized targets are expected at the configured window size, not at the swapchain's. The
  // ambient occlusion target has half of each side in whole-number division, so a width of 1281
  // would give 640.
  const uint32_t w = foundation::EngineConfig::get().windowedWidth;
  const uint32_t h = foundation::EngineConfig::get().windowedHeight;
  const struct {
    const char* name;
    VkFormat format;
    VkExtent3D extent;
    ImageType type;
    TextureType texture;
  } targets[] = {
      {"Shadow Map", VK_FORMAT_D32_SFLOAT, {8192, 8192, 1}, ImageType::Image2D, TextureType::Depth},
      {"G Buffer 1", VK_FORMAT_R16G16B16A16_SFLOAT, {w, h, 1}, ImageType::Image2D, TextureType::Color},
      {"G Buffer 2", VK_FORMAT_R16G16B16A16_SFLOAT, {w, h, 1}, ImageType::Image2D, TextureType::Color},
      {"G Buffer 3", VK_FORMAT_R16G16B16A16_SFLOAT, {w, h, 1}, ImageType::Image2D, TextureType::Color},
      {"G Buffer Depth", VK_FORMAT_D32_SFLOAT, {w, h, 1}, ImageType::Image2D, TextureType::Depth},
      {"Scene Lit", VK_FORMAT_R16G16B16A16_SFLOAT, {w, h, 1}, ImageType::Image2D, TextureType::Color},
      {"Scene Skybox", VK_FORMAT_R16G16B16A16_SFLOAT, {w, h, 1}, ImageType::Image2D, TextureType::Color},
      {"Scene Composed", VK_FORMAT_R16G16B16A16_SFLOAT, {w, h, 1}, ImageType::Image2D, TextureType::Color},
      {"Scene Final", VK_FORMAT_R16G16B16A16_SFLOAT, {w, h, 1}, ImageType::Image2D, TextureType::Color},
      {"Ambient Occlusion Texture", VK_FORMAT_R16_SFLOAT, {w / 2, h / 2, 1}, ImageType::Image2D, TextureType::Color},
      {"Froxel Data 0", VK_FORMAT_R16G16B16A16_SFLOAT, {128, 128, 128}, ImageType::Image3D, TextureType::Color},
      {"Light Scattering Texture", VK_FORMAT_R16G16B16A16_SFLOAT, {128, 128, 128}, ImageType::Image3D,
       TextureType::Color},
      {"Light Scattering Filtered", VK_FORMAT_R16G16B16A16_SFLOAT, {128, 128, 128}, ImageType::Image3D,
       TextureType::Color},
      {"Integrated Light Scattering Texture", VK_FORMAT_R16G16B16A16_SFLOAT, {128, 128, 128}, ImageType::Image3D,
       TextureType::Color},
      {"Volumetric Noise Texture", VK_FORMAT_R8_UNORM, {64, 64, 64}, ImageType::Image3D, TextureType::Color},
      {"Luminance Average Value", VK_FORMAT_R16_SFLOAT, {1, 1, 1}, ImageType::Image2D, TextureType::Color},
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target.name);
    const auto instance = image(target.name);
    // An assertion, since the lines below dereference the pointer; the first missing target ends
    // the test.
    ASSERT_NE(instance, nullptr);
    // Zero means the graph owns the image. Resources handed to it from outside carry 1.
    EXPECT_EQ(external_flag(target.name), 0u);
    EXPECT_EQ(instance->image_template.format, target.format);
    EXPECT_EQ(instance->image_template.image_type, target.type);
    EXPECT_EQ(instance->image_template.texture_type, target.texture);
    EXPECT_FALSE(instance->image_template.mipmapped);
    EXPECT_EQ(instance->extent.width, target.extent.width);
    EXPECT_EQ(instance->extent.height, target.extent.height);
    EXPECT_EQ(instance->extent.depth, target.extent.depth);
    // The debug name attached to the Vulkan image has to match the graph's name, since that is
    // what validation messages and capture tools show.
    EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_IMAGE, instance->image.image_handle), target.name);
    // The kept exposure is cleared at start-up; every other target starts without contents.
    EXPECT_EQ(instance->current_layout, target.name == std::string("Luminance Average Value")
                                            ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL
                                            : VK_IMAGE_LAYOUT_UNDEFINED);
  }
  const auto noise = image("Volumetric Noise Texture");
  // std::get throws if the initial value holds another alternative, so this line also checks that
  // the noise texture starts from a colour clear and not from a file.
  const auto& clear = std::get<VkClearColorValue>(noise->image_template.initial_value);
  EXPECT_EQ(clear.float32[0], 1.0f);
  EXPECT_EQ(clear.float32[1], 0.0f);
  // Compares pointers: the engine must hand out the very instance the graph tracks, or the layout
  // it reports would drift from the one the passes update.
  EXPECT_EQ(engine_.scene_final(), image("Scene Final"));
}

TEST_F(RenderEngineTest, FileTexturesArePlainImagesAndTheEnvironmentMapsMipmappedCubes) {
  init_engine();
  for (const char* name : {"Rotation Pattern Texture", "Blue Noise Texture", "BRDF LUT Texture"}) {
    SCOPED_TRACE(name);
    const auto instance = image(name);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(external_flag(name), 1u);
    EXPECT_EQ(instance->image_template.format, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(instance->image_template.image_type, ImageType::Image2D);
    EXPECT_EQ(instance->extent.depth, 1u);
    // Ready for sampling straight after start-up, before any frame has run, unlike the graph's own
    // targets.
    EXPECT_EQ(instance->current_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
  EXPECT_EQ(image("Rotation Pattern Texture")->extent.width, 4u);
  EXPECT_EQ(image("Blue Noise Texture")->extent.width, 512u);
  const auto& path = std::get<std::filesystem::path>(image("BRDF LUT Texture")->image_template.initial_value);
  // Path equality compares the parts as written and does not resolve "..", so the engine has to
  // build this path from the same pieces; another spelling of the same file would fail.
  EXPECT_EQ(path, std::filesystem::current_path() / "../../assets" / "bdrf_lut.png");

  for (const auto& [name, file] : {std::pair{"Environment Map Texture", "san_giuseppe_bridge_4k_environment.hdr"},
                                   std::pair{"Irradiance Map Texture", "san_giuseppe_bridge_4k_irradiance.hdr"}}) {
    SCOPED_TRACE(name);
    const auto instance = image(name);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(external_flag(name), 1u);
    EXPECT_EQ(instance->image_template.image_type, ImageType::Cubemap);
    EXPECT_EQ(instance->image_template.format, VK_FORMAT_R32G32B32A32_SFLOAT);
    EXPECT_TRUE(instance->image_template.mipmapped);
    // Vulkan demands square faces of a cube map, so unequal sides would mean the file's own
    // proportions had leaked into the image.
    EXPECT_EQ(instance->extent.width, instance->extent.height);
    // A cube map from a file carries the file's name.
    EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_IMAGE, instance->image.image_handle), file);
  }
}

TEST_F(RenderEngineTest, SceneResourcesAreRegisteredAsExternal) {
  init_engine();
  // The scene's buffers are already there before the engine starts; starting it only registers
  // them with the graph.
  const auto& mesh = *repository_.mesh_buffers;
  const auto& lights = *repository_.light_buffers;
  const struct {
    const char* name;
    std::shared_ptr<foundation::BufferInstance> buffer;
  } buffers[] = {
      {"Camera Uniform Buffer", repository_.per_frame_data_buffers->uniform_buffer},
      {"Index Storage Buffer", mesh.index_buffer},
      {"Vertex Positions Storage Buffer", mesh.vertex_position_buffer},
      {"Vertex Data Storage Buffer", mesh.vertex_data_buffer},
      {"Meshlet Storage Buffer", mesh.meshlet_buffer},
      {"Meshlet Vertex Storage Buffer", mesh.meshlet_vertices},
      {"Meshlet Triangle Storage Buffer", mesh.meshlet_triangles},
      {"Meshlet Task Commands Storage Buffer", mesh.meshlet_task_commands_buffer},
      {"Mesh Draws Storage Buffer", mesh.mesh_draw_buffer},
      {"Draw Command Count Storage Buffer", mesh.draw_count_buffer},
      {"Group Count Storage Buffer", mesh.group_count_buffer},
      {"Material Storage Buffer", repository_.material_buffers->constant_buffer},
      {"Directional Light Storage Buffer", lights.dir_light_buffer},
      {"Point Light Storage Buffer", lights.point_light_buffer},
      {"Spot Light Storage Buffer", lights.spot_light_buffer},
      {"View Proj Light Storage Buffer", lights.view_proj_matrices},
      {"Luminance Histogram Buffer", mesh.luminance_histogram_buffer},
      // Made with ray tracing enabled, as here.
      {"Traced Surface Storage Buffer", repository_.ray_tracing_buffers->traced_surface_buffer},
  };
  for (const auto& buffer : buffers) {
    SCOPED_TRACE(buffer.name);
    ASSERT_NE(buffer.buffer, nullptr);
    EXPECT_EQ(buffer.buffer->name, buffer.name);
    // Looked up by handle, not by name: at() throws if the buffer was never registered, and the
    // next line checks that the edge holds this same buffer and not another of that name.
    const auto& edge = engine_.frame_graph().edges.at(buffer.buffer->handle);
    EXPECT_EQ(edge->resource, buffer.buffer);
    EXPECT_EQ(edge->is_external, 1u);
  }
  const auto array = std::dynamic_pointer_cast<foundation::ImageArrayInstance>(resource("PBR Textures"));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->max_count, 1280u);
  EXPECT_EQ(array->material_source().size(), repository_.materials.size());
  EXPECT_EQ(external_flag("PBR Textures"), 1u);
  EXPECT_EQ(external_flag("TLAS"), 1u);

  size_t internal = 0;
  for (const auto& [handle, edge] : engine_.frame_graph().edges) internal += edge->is_external == 0 ? 1 : 0;
  // The sum behind the two totals: 16 images owned by the graph, and 25 resources from outside,
  // namely the 18 buffers above, the texture array, the TLAS, three file textures and two cube
  // maps. Adding a resource to the engine means changing these numbers and giving it a row in the
  // matching table.
  EXPECT_EQ(engine_.frame_graph().edges.size(), 41u);
  EXPECT_EQ(internal, 16u);
}

// The order the graph runs the engine's passes in.
const std::vector<std::string> kSortedPasses = {
    "Draw Cull Directional Depth Pass",
    "Task Submit Directional Depth Pass",
    "Meshlet Directional Depth Pass",
    "Draw Cull Pass",
    "Task Submit Pass",
    "Meshlet Pass",
    "Volumetric Lighting Noise Pass",
    "Luminance Average Pass",
    "Ssao Pass",
    "Volumetric Lighting Injection Pass",
    "Volumetric Lighting Scattering Pass",
    "Volumetric Lighting Spatial Filter Pass",
    "Volumetric Lighting Integration Pass",
    "Lighting Pass",
    "Skybox Pass",
    "Compose Scene Pass",
    "Luminance Histogram Pass",
    "Tone Map Pass",
};

TEST_F(RenderEngineTest, PassesAreCompiledAndSortedInTheEnginesOrder) {
  init_engine();
  // The order is read from what start-up printed and compared with the graph itself, so the log
  // and the data are held to the same list.
  const auto at = init_output_.find("Sorted Nodes:\n");
  ASSERT_NE(at, std::string::npos) << init_output_;
  std::vector<std::string> printed;
  // 14 is the length of the heading with its line break, so reading starts at the first pass name.
  // The list ends at the first empty line or at the end of the output.
  std::istringstream lines(init_output_.substr(at + 14));
  for (std::string line; std::getline(lines, line) && !line.empty();) printed.push_back(line);

  const auto& graph = engine_.frame_graph();
  // Must hold before the loop, which uses one index for both the printed names and the sorted
  // nodes.
  ASSERT_EQ(printed.size(), graph.sorted_nodes.size());
  ASSERT_EQ(graph.nodes.size(), graph.sorted_nodes.size());
  for (size_t i = 0; i < printed.size(); ++i) {
    EXPECT_EQ(graph.sorted_nodes[i]->render_pass->name(), printed[i]);
    EXPECT_NE(init_output_.find("Compiling Render Pass: " + printed[i] + "\n"), std::string::npos) << printed[i];
  }
  EXPECT_EQ(printed, kSortedPasses);
  EXPECT_EQ(graph.nodes.size(), 18u);
  // "Compiling Render Pass" lines come in creation order, the sort's starting point.
  const std::vector<std::string> created = {
      "Draw Cull Directional Depth Pass", "Task Submit Directional Depth Pass", "Meshlet Directional Depth Pass",
      "Draw Cull Pass", "Task Submit Pass", "Meshlet Pass", "Ssao Pass", "Volumetric Lighting Noise Pass",
      "Volumetric Lighting Injection Pass", "Volumetric Lighting Scattering Pass",
      "Volumetric Lighting Spatial Filter Pass", "Volumetric Lighting Integration Pass", "Lighting Pass",
      "Skybox Pass", "Compose Scene Pass", "Luminance Histogram Pass", "Luminance Average Pass", "Tone Map Pass"};
  std::vector<std::string> inserted;
  // The graph keeps its nodes in the order the passes were created, and sorting fills a separate
  // list. Passes with no dependency between them depend on this starting point, so moving a
  // creation call can change the final order.
  for (const auto& node : graph.nodes) inserted.push_back(node->render_pass->name());
  EXPECT_EQ(inserted, created);
  size_t at_line = 0;
  for (const auto& node : graph.nodes) {
    // Each search starts at the previous match, so a line printed too early is not found. The
    // prefix and the line break pin the whole name: "Meshlet Pass" cannot match inside "Meshlet
    // Directional Depth Pass".
    const auto found = init_output_.find("Compiling Render Pass: " + node->render_pass->name() + "\n", at_line);
    ASSERT_NE(found, std::string::npos) << node->render_pass->name() << " out of creation order";
    at_line = found;
  }

  // The image array takes no part in ordering; the index buffer only the
  // ray query reads, for the triangles of alpha-masked surfaces.
  const auto& textures = graph.edges.at(resource("PBR Textures")->handle);
  // With neither readers nor writers, the array adds no dependency and cannot influence the sort.
  EXPECT_TRUE(textures->readers.empty() && textures->writers.empty());
  const auto& indices = graph.edges.at(resource("Index Storage Buffer")->handle);
  ASSERT_EQ(indices->readers.size(), 1u);
  EXPECT_EQ(indices->readers[0]->render_pass->name(), "Lighting Pass");
  EXPECT_TRUE(indices->writers.empty());
  // "G Buffer Depth" has two writers: the meshlet pass and, as depth attachment, the skybox pass.
  const auto& depth = graph.edges.at(resource("G Buffer Depth")->handle);
  // Asserted first because the next two lines index into the list. The writers stand in creation
  // order, so the meshlet pass comes before the skybox pass.
  ASSERT_EQ(depth->writers.size(), 2u);
  EXPECT_EQ(depth->writers[0]->render_pass->name(), "Meshlet Pass");
  EXPECT_EQ(depth->writers[1]->render_pass->name(), "Skybox Pass");

  // The targets and the fog are pre-exposed for the kept average: the average
  // pass writes it from the last frame's histogram before any pass of the frame
  // reads it.
  const auto& average = graph.edges.at(resource("Luminance Average Value")->handle);
  ASSERT_EQ(average->writers.size(), 1u);
  EXPECT_EQ(average->writers[0]->render_pass->name(), "Luminance Average Pass");
  std::vector<std::string> readers;
  for (const auto& reader : average->readers) readers.push_back(reader->render_pass->name());
  // The comparison is strict about order as well as content: readers are listed in the order their
  // passes were created, which differs in places from the order they run in.
  EXPECT_EQ(readers,
            (std::vector<std::string>{"Volumetric Lighting Scattering Pass", "Lighting Pass", "Skybox Pass",
                                      "Luminance Histogram Pass", "Tone Map Pass"}));
  // Gives a pass's index in the sorted list, already shown above to equal the engine's order. The
  // average pass is at 7 and its earliest reader, the scattering pass, at 10.
  const auto position = [&](const std::string& name) {
    return std::find(kSortedPasses.begin(), kSortedPasses.end(), name) - kSortedPasses.begin();
  };
  for (const auto& reader : readers) EXPECT_LT(position("Luminance Average Pass"), position(reader)) << reader;
}

TEST_F(RenderEngineTest, SamplersClampAndDifferOnlyInFiltering) {
  init_engine();
  const struct {
    const foundation::SamplerInstance* sampler;
    const char* name;
    VkFilter filter;
    VkSamplerMipmapMode mipmap;
  } samplers[] = {
      {&engine_.post_process_sampler_nearest(), "Post Process Sampler", VK_FILTER_NEAREST,
       VK_SAMPLER_MIPMAP_MODE_NEAREST},
      {&engine_.post_process_sampler_linear(), "Post Process Sampler", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR},
      {&engine_.cube_map_sampler(), "Environment Cubemap Sampler", VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR},
  };
  for (const auto& s : samplers) {
    const VkSamplerCreateInfo& info = s.sampler->sampler_template.create_info;
    EXPECT_NE(s.sampler->sampler_, VK_NULL_HANDLE);
    // The two post-process samplers share one name, so they can be told apart only by their
    // filters.
    EXPECT_EQ(s.sampler->sampler_template.name, s.name);
    EXPECT_EQ(info.magFilter, s.filter);
    EXPECT_EQ(info.minFilter, s.filter);
    EXPECT_EQ(info.mipmapMode, s.mipmap);
    for (VkSamplerAddressMode mode : {info.addressModeU, info.addressModeV, info.addressModeW}) {
      EXPECT_EQ(mode, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    }
    EXPECT_EQ(info.anisotropyEnable, VK_FALSE);
    // 1000 is Vulkan's value for no upper limit on the level of detail, so these samplers can
    // reach each level of a mipmapped image such as the environment cubes.
    EXPECT_EQ(info.maxLod, 1000.0f);
    EXPECT_EQ(info.maxAnisotropy, 1.0f);
    EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_SAMPLER, s.sampler->sampler_), "");
  }
}

TEST_F(RenderEngineTest, FramesFlushUploadsAndLeaveSceneFinalAsBlitSource) {
  init_engine();
  // Start-up has to leave uploads waiting, or the checks for an empty queue after each frame would
  // hold without any flush having taken place.
  EXPECT_GT(allocator_->task_queue().pending(), 0u);
  testing::ScopedVulkanHook<PFN_vkQueueSubmit2> submit(vkQueueSubmit2, &FrameCalls::submit);
  // Stored right after the hook goes in: a submission between the two lines would call through a
  // null pointer.
  FrameCalls::submit_original = submit.original();
  for (int i = 0; i < 3; ++i) {
    run_frame();
    EXPECT_EQ(allocator_->task_queue().pending(), 0u);
    const auto& final_image = *engine_.scene_final();
    // The blit to the swapchain image is the final image's last use in a frame. The tracked
    // layout, access and stage must all say so, because the next frame's barrier takes them as its
    // source.
    EXPECT_EQ(final_image.current_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(final_image.current_access, VK_ACCESS_2_TRANSFER_READ_BIT);
    EXPECT_EQ(final_image.current_stage, VK_PIPELINE_STAGE_2_TRANSFER_BIT);
    expect_no_validation_messages();
  }
  // A lower bound, one submission for each of the three frames; uploads may be submitted on their
  // own.
  EXPECT_GE(FrameCalls::submits, 3);
  EXPECT_FALSE(engine_.resize_requested());
}

TEST_F(RenderEngineTest, OutOfDateAtAcquisitionRecordsNothingAndRecreatesNextFrame) {
  init_engine();
  // One complete frame first, so the failure meets an engine that is already running; the hooks
  // follow it so that its calls are not counted.
  run_frame();
  testing::ScopedVulkanHook<PFN_vkQueueSubmit2> submit(vkQueueSubmit2, &FrameCalls::submit);
  FrameCalls::submit_original = submit.original();
  testing::ScopedVulkanHook<PFN_vkCreateSwapchainKHR> create(vkCreateSwapchainKHR, &FrameCalls::create);
  FrameCalls::create_original = create.original();
  testing::ScopedVulkanHook<PFN_vkAcquireNextImageKHR> acquire(vkAcquireNextImageKHR, &FrameCalls::acquire);
  FrameCalls::acquire_original = acquire.original();

  FrameCalls::acquire_result = VK_ERROR_OUT_OF_DATE_KHR;
  engine_.draw_frame();
  EXPECT_TRUE(engine_.resize_requested());
  // The failed frame must stop before any submission, and it only notes that a new swapchain is
  // needed: creating it is left to the next frame.
  EXPECT_EQ(FrameCalls::submits, 0);
  EXPECT_EQ(FrameCalls::swapchains_created, 0);
  // The fence has to be signalled still. Resetting it before a successful acquisition would leave
  // it with no submission to signal it, and the next wait on it would never end.
  EXPECT_EQ(vkGetFenceStatus(gpu_.getDevice(), engine_.frame().render_fence), VK_SUCCESS);

  // The fake result is used up, so this call replaces the swapchain and then draws a normal frame:
  // one creation and one submission.
  engine_.draw_frame();
  EXPECT_FALSE(engine_.resize_requested());
  EXPECT_EQ(FrameCalls::swapchains_created, 1);
  EXPECT_EQ(FrameCalls::submits, 1);
  // The overlay draws into the swapchain images, so its framebuffers have to be rebuilt along with
  // them, one for each image.
  EXPECT_EQ(engine_.overlay().framebuffers().size(), engine_.swapchain().images.size());
}

TEST_F(RenderEngineTest, OutOfDateAtPresentationRecreatesAtTheWindowsSize) {
  init_engine();
  testing::ScopedVulkanHook<PFN_vkCreateSwapchainKHR> create(vkCreateSwapchainKHR, &FrameCalls::create);
  FrameCalls::create_original = create.original();
  testing::ScopedVulkanHook<PFN_vkQueuePresentKHR> present(vkQueuePresentKHR, &FrameCalls::present);
  FrameCalls::present_original = present.original();

  // Here the frame is submitted and presented as usual and only the reported result is bad, so the
  // engine learns of it at the very end of the frame.
  FrameCalls::present_result = VK_ERROR_OUT_OF_DATE_KHR;
  run_frame();
  EXPECT_TRUE(engine_.resize_requested());
  window_.width = 1;  // the re-creation reads the size back from the window
  window_.height = 1;
  run_frame();
  EXPECT_FALSE(engine_.resize_requested());
  EXPECT_EQ(FrameCalls::swapchains_created, 1);
  int width = 0;
  int height = 0;
  // SDL is asked for the size directly. The 1 by 1 written above can turn into it only if the
  // re-creation stored the window's size.
  SDL_GetWindowSize(window_.handle, &width, &height);
  EXPECT_EQ(window_.width, static_cast<uint32_t>(width));
  EXPECT_EQ(window_.height, static_cast<uint32_t>(height));
}

TEST_F(RenderEngineTest, AResizedWindowGetsANewSwapchainWhileSceneFinalKeepsItsSize) {
  init_engine();
  const VkExtent3D final_extent = engine_.scene_final()->extent;
  run_frame();
  SDL_SetWindowSize(window_.handle, 200, 150);
  // The window system may take a few frames to deliver a resize, so frames run until the swapchain
  // has the new width. The limit of 30 turns a resize that never comes into a failed expectation
  // and not an endless loop.
  for (int i = 0; i < 30 && engine_.swapchain().extent.width != 200; ++i) run_frame();
  EXPECT_EQ(engine_.swapchain().extent.width, 200u);
  EXPECT_EQ(engine_.swapchain().extent.height, 150u);
  EXPECT_EQ(window_.width, 200u);
  EXPECT_EQ(window_.height, 150u);
  // Render targets are not remade on a resize; the blit to the swapchain makes up the difference
  // in size.
  EXPECT_EQ(engine_.scene_final()->extent.width, final_extent.width);
  EXPECT_EQ(engine_.scene_final()->extent.height, final_extent.height);
  // One more frame on the new swapchain, so the validation check covers its use as well as its
  // creation.
  run_frame();
  expect_no_validation_messages();
}

// Reads the presented swapchain image just before it goes to the window,
// while it is still the application's; its images get TRANSFER_SRC for that.
struct PresentedImage {
  static inline PFN_vkCreateSwapchainKHR create_original = nullptr;
  static inline PFN_vkQueuePresentKHR present_original = nullptr;
  // An empty function switches the reading off, and presentations then pass straight through. A
  // test fills it for the one frame it wants to look at.
  static inline std::function<void(uint32_t)> read;

  static VKAPI_ATTR VkResult VKAPI_CALL create(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                               const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain) {
    // The caller's structure is const, so the extra usage goes into a copy. Usage is fixed when
    // the images are created and cannot be added later.
    VkSwapchainCreateInfoKHR readable = *info;
    readable.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    return create_original(device, &readable, allocator, swapchain);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL present(VkQueue queue, const VkPresentInfoKHR* info) {
    if (read) {
      // The frame's commands may still be running when it is presented; without this wait the copy
      // could read an image that is only partly drawn.
      vkQueueWaitIdle(queue);
      read(info->pImageIndices[0]);
    }
    return present_original(queue, info);
  }
};

// The final image keeps the configured size; the blit scales it to whatever
// the swapchain has: each presented pixel is "Scene Final" filtered linearly
// at the pixel's place in it, as unsigned bytes.
TEST_F(RenderEngineTest, AfterAResizeTheSwapchainImageIsSceneFinalScaledToIt) {
  // In place before the engine starts, so that the first swapchain and the one made after the
  // resize both get readable images.
  testing::ScopedVulkanHook<PFN_vkCreateSwapchainKHR> create(vkCreateSwapchainKHR, &PresentedImage::create);
  PresentedImage::create_original = create.original();
  init_engine();
  run_frame();
  constexpr uint32_t kWidth = 200, kHeight = 150;
  SDL_SetWindowSize(window_.handle, kWidth, kHeight);
  for (int i = 0; i < 30 && engine_.swapchain().extent.width != kWidth; ++i) run_frame();
  ASSERT_EQ(engine_.swapchain().extent.width, kWidth);
  ASSERT_EQ(engine_.swapchain().extent.height, kHeight);
  // The comparison below depends on this format: blue is stored first, and bytes are plain
  // fractions of 255 with no sRGB curve applied.
  ASSERT_EQ(engine_.swapchain().image_format, VK_FORMAT_B8G8R8A8_UNORM);

  testing::ScopedVulkanHook<PFN_vkQueuePresentKHR> present(vkQueuePresentKHR, &PresentedImage::present);
  PresentedImage::present_original = present.original();
  std::vector<unsigned char> presented;
  // The lambda refers to local variables but sits in a static member, so it has to be cleared
  // before this test returns.
  PresentedImage::read = [&](uint32_t index) {
    presented = testing::read_back_image(gpu_, *allocator_, engine_.swapchain().images.at(index).image,
                                         {kWidth, kHeight, 1}, 4, 0, 0, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  };
  run_frame();
  PresentedImage::read = nullptr;
  vkDeviceWaitIdle(gpu_.getDevice());
  ASSERT_EQ(presented.size(), size_t{kWidth} * kHeight * 4);

  const foundation::ImageInstance& final_image = *engine_.scene_final();
  ASSERT_EQ(final_image.image_template.format, VK_FORMAT_R16G16B16A16_SFLOAT);
  const uint32_t w = final_image.extent.width, h = final_image.extent.height;
  // With equal widths the blit would copy columns one to one and the test would say little about
  // scaling.
  ASSERT_NE(w, kWidth);
  // Read after the presented frame with no other frame in between, so these are the same pixels
  // the blit took as its source.
  const std::vector<unsigned char> bytes = testing::read_back_image(gpu_, *allocator_, final_image);
  // Reads one channel of one texel, clamping the position to the image as a linear blit does at
  // its edges. A texel is four half floats, 8 bytes: at width 1280, channel 1 of texel (3, 2)
  // starts at byte (2 * 1280 + 3) * 8 + 2 = 20506.
  const auto texel = [&](int x, int y, int c) {
    x = std::clamp(x, 0, int(w) - 1);
    y = std::clamp(y, 0, int(h) - 1);
    uint16_t half;
    std::memcpy(&half, bytes.data() + (size_t(y) * w + size_t(x)) * 8 + size_t(c) * 2, 2);
    return glm::unpackHalf1x16(half);
  };
  int off = 0;
  std::set<int> levels;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The pixel's centre in the source's texel space, and its four neighbours.
      const float u = (float(x) + 0.5f) * float(w) / float(kWidth) - 0.5f;
      // With a source 720 high, row 0 of 150 lands at 0.5 * 720 / 150 - 0.5 = 1.9, so it mixes row
      // 1 and row 2 with weights 0.1 and 0.9.
      const float v = (float(y) + 0.5f) * float(h) / float(kHeight) - 0.5f;
      // Rounds down and not towards zero: when the source is the smaller image, u can be -0.25,
      // which must give texel -1 and weight 0.75. Truncation would give texel 0 and a negative
      // weight; texel() then clamps -1 to the edge.
      const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
      const float fx = u - float(x0), fy = v - float(y0);
      for (int c = 0; c < 3; ++c) {
        const float value = glm::mix(glm::mix(texel(x0, y0, c), texel(x0 + 1, y0, c), fx),
                                     glm::mix(texel(x0, y0 + 1, c), texel(x0 + 1, y0 + 1, c), fx), fy);
        // Follows the conversion to an unsigned byte format: clamp first, then round, so 0.5
        // becomes 127.5 and then 128.
        const int expected = int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
        const int actual = presented[(size_t(y) * kWidth + x) * 4 + size_t(2 - c)];  // stored B, G, R
        levels.insert(expected);
        // Two levels of slack, because Vulkan lets devices filter with limited precision.
        if (std::abs(actual - expected) > 2) ++off;
      }
    }
  }
  // 200 * 150 * 3 is 90000 channels, so up to 450 of them, half a percent, may miss the slack.
  EXPECT_LE(off, int(kWidth * kHeight * 3) / 200) << off << " channels differ by more than two levels";
  // An image of one flat colour would match under any scaling, so the expected values have to show
  // some variety for the result to mean anything.
  EXPECT_GT(levels.size(), 10u) << "the final image is too plain to show the scaling";
  expect_no_validation_messages();
}

TEST_F(RenderEngineTest, TheKeptExposureAndTheHistogramStartEmpty) {
  // Fresh memory holds anything: fill the histogram with counts no frame wrote.
  const auto& histogram = *repository_.mesh_buffers->luminance_histogram_buffer;
  // Runs before the engine starts, so only its start-up can have removed these counts by the time
  // the first frame averages them.
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
    vkCmdFillBuffer(cmd, histogram.buffer.buffer_handle, 0, VK_WHOLE_SIZE, 0x00ffffffu);
  });
  init_engine();
  const auto average = image("Luminance Average Value");
  // The image is a single texel with one channel, hence a list of one value. This first read comes
  // before any frame, so it shows the clear made at start-up.
  EXPECT_EQ(testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, *average)),
            std::vector<float>{0.0f});
  // The first frame averages before any histogram ran: with empty bins it
  // measures nothing and keeps the mark of no value.
  run_frame();
  // Counts left in the histogram would have produced an average here, so a zero shows that both
  // the bins and the kept value began empty.
  EXPECT_EQ(testing::floats_of_half_texels(testing::read_back_image(recording_, *allocator_, *average)),
            std::vector<float>{0.0f});
  expect_no_validation_messages();
}

// Where the barrier rules leave every image after a frame: the state of its
// last use (storage reads stay GENERAL, sampled reads are read-only, the
// skybox's depth attachment ends the depth image's frame, the blit the final one's).
TEST_F(RenderEngineTest, AfterEachFrameEveryImageIsInTheStateOfItsLastUse) {
  init_engine();
  constexpr auto kCompute = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
  constexpr auto kSampled = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  constexpr auto kGeneral = VK_IMAGE_LAYOUT_GENERAL;
  constexpr VkAccessFlags2 kSampledRead = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT;
  constexpr VkAccessFlags2 kStorageRead = VK_ACCESS_2_SHADER_STORAGE_READ_BIT;
  const struct {
    const char* name;
    VkImageLayout layout;
    VkAccessFlags2 access;
    VkPipelineStageFlags2 stage;
  } expected[] = {
      {"Shadow Map", kSampled, kSampledRead, kCompute},  // the lighting pass samples it last
      {"G Buffer 1", kGeneral, kStorageRead, kCompute},
      {"G Buffer 2", kGeneral, kStorageRead, kCompute},
      {"G Buffer 3", kGeneral, kStorageRead, kCompute},
      {"G Buffer Depth", VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
       VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
       VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT},
      {"Scene Lit", kGeneral, kStorageRead, kCompute},
      {"Scene Skybox", kGeneral, kStorageRead, kCompute},
      {"Scene Composed", kGeneral, kStorageRead, kCompute},
      {"Scene Final", VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_2_TRANSFER_READ_BIT,
       VK_PIPELINE_STAGE_2_TRANSFER_BIT},
      {"Rotation Pattern Texture", kSampled, kSampledRead, kCompute},
      {"Ambient Occlusion Texture", kGeneral, kStorageRead, kCompute},
      {"Blue Noise Texture", kSampled, kSampledRead, kCompute},
      {"Froxel Data 0", kSampled, kSampledRead, kCompute},
      {"Light Scattering Texture", kSampled, kSampledRead, kCompute},
      {"Light Scattering Filtered", kSampled, kSampledRead, kCompute},
      {"Integrated Light Scattering Texture", kSampled, kSampledRead, kCompute},
      {"Volumetric Noise Texture", kSampled, kSampledRead, kCompute},
      {"Luminance Average Value", kGeneral, kStorageRead, kCompute},
      {"BRDF LUT Texture", kSampled, kSampledRead, kCompute},
      {"Environment Map Texture", kSampled, kSampledRead, VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT},  // the sky's
      {"Irradiance Map Texture", kSampled, kSampledRead, kCompute},
  };
  // Two frames, because they start differently: the first finds the targets with undefined
  // contents, the second finds them as the first left them. Both must end in the same state.
  for (int frame = 0; frame < 2; ++frame) {
    run_frame();
    for (const auto& e : expected) {
      SCOPED_TRACE(std::string(e.name) + " after frame " + std::to_string(frame));
      const auto instance = image(e.name);
      ASSERT_NE(instance, nullptr);
      // These three are the engine's own record of the image, from which it builds the next
      // barrier. The validation check at the end covers the other half, that the record agrees
      // with what was really recorded.
      EXPECT_EQ(instance->current_layout, e.layout);
      EXPECT_EQ(instance->current_access, e.access);
      EXPECT_EQ(instance->current_stage, e.stage);
    }
  }
  expect_no_validation_messages();
}

TEST_F(RenderEngineTest, TheAcquiredImagesLayoutChangeWaitsForTheAcquisition) {
  init_engine();
  // The barrier and submit hooks are both needed: the rule under test ties the source stage of a
  // barrier to the wait stage of the submission that carries it.
  testing::ScopedVulkanHook<PFN_vkCmdPipelineBarrier2> barrier(vkCmdPipelineBarrier2, &FrameCalls::barrier);
  FrameCalls::barrier_original = barrier.original();
  testing::ScopedVulkanHook<PFN_vkQueueSubmit2> submit(vkQueueSubmit2, &FrameCalls::submit);
  FrameCalls::submit_original = submit.original();
  run_frame();

  // Exactly one wait in the whole frame, so entry 0 is certain to be the wait on the acquisition.
  ASSERT_EQ(FrameCalls::submit_waits.size(), 1u);
  EXPECT_EQ(FrameCalls::submit_waits[0].semaphore, engine_.frame().swapchain_semaphore);
  const VkImage acquired = engine_.swapchain().images.at(engine_.swapchain_image_index()).image;
  // The first barrier on the image is the one that matters; later ones in the same frame follow it
  // and so already come after the wait.
  const auto first = std::find_if(FrameCalls::image_barriers.begin(), FrameCalls::image_barriers.end(),
                                  [&](const VkImageMemoryBarrier2& b) { return b.image == acquired; });
  ASSERT_NE(first, FrameCalls::image_barriers.end());
  // The old contents are dropped, which is fine as the blit overwrites them and works whatever
  // layout the image was in.
  EXPECT_EQ(first->oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
  // The wait holds back only its own stage: a barrier that starts elsewhere runs ahead of it.
  EXPECT_NE(first->srcStageMask & FrameCalls::submit_waits[0].stageMask, 0u);
  expect_no_validation_messages();
}

TEST_F(RenderEngineTest, EachSwapchainImageIsPresentedWithItsOwnSemaphore) {
  init_engine();
  testing::ScopedVulkanHook<PFN_vkQueueSubmit2> submit(vkQueueSubmit2, &FrameCalls::submit);
  FrameCalls::submit_original = submit.original();
  testing::ScopedVulkanHook<PFN_vkQueuePresentKHR> present(vkQueuePresentKHR, &FrameCalls::present);
  FrameCalls::present_original = present.original();
  // Two full rounds and one more frame: with three images that is seven frames, so at least one
  // image must come up three times and have its semaphore used again.
  const size_t frames = 2 * engine_.swapchain().images.size() + 1;
  for (size_t i = 0; i < frames; ++i) run_frame();

  // One presentation and one signal for each frame, so the same index in both logs means the same
  // frame. Asserted because the loop indexes both.
  ASSERT_EQ(FrameCalls::presents.size(), frames);
  ASSERT_EQ(FrameCalls::submit_signals.size(), frames);
  std::set<uint32_t> indices;
  for (size_t i = 0; i < frames; ++i) {
    const auto [index, waited] = FrameCalls::presents[i];
    indices.insert(index);
    EXPECT_EQ(waited, FrameCalls::submit_signals[i]);
    // The semaphore belongs to the image and not to the frame in flight. A frame's fence says
    // nothing about whether the presentation has finished waiting, but getting the same image back
    // means its earlier wait is over.
    EXPECT_EQ(waited, engine_.swapchain().images.at(index).render_semaphore) << "frame " << i;
  }
  // If a single image had come up each time, one shared semaphore would have passed the checks
  // above.
  EXPECT_GT(indices.size(), 1u) << "the frames should have cycled through the images";
  expect_no_validation_messages();
}

TEST_F(RenderEngineTest, PresentationResultsOtherThanOutOfDateAreChecked) {
  init_engine();
  testing::ScopedVulkanHook<PFN_vkQueuePresentKHR> present(vkQueuePresentKHR, &FrameCalls::present);
  FrameCalls::present_original = present.original();
  // Tells the four reactions apart: carry on, ask for a new swapchain, throw the exception that
  // ends the main loop, or throw an ordinary error.
  enum class Outcome { Goes, Recreates, EndsTheLoop, Fails };
  const struct {
    VkResult result;
    Outcome outcome;
  } cases[] = {
      {VK_SUBOPTIMAL_KHR, Outcome::Goes},
      {VK_ERROR_OUT_OF_DATE_KHR, Outcome::Recreates},
      {VK_ERROR_SURFACE_LOST_KHR, Outcome::EndsTheLoop},
      {VK_ERROR_DEVICE_LOST, Outcome::EndsTheLoop},
      {VK_ERROR_OUT_OF_HOST_MEMORY, Outcome::Fails},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(string_VkResult(c.result));
    // Set anew for each case, since the hook clears it after reporting it once.
    FrameCalls::present_result = c.result;
    ::testing::internal::CaptureStdout();
    // Carrying on is the default, so a result the engine lets pass without a resize request or an
    // exception counts as Goes.
    Outcome outcome = Outcome::Goes;
    try {
      run_frame();
      if (engine_.resize_requested()) outcome = Outcome::Recreates;
    } catch (const PresentationLost&) {
      // Caught ahead of std::runtime_error, so a lost presentation is told apart from a general
      // failure even where the one derives from the other.
      outcome = Outcome::EndsTheLoop;
    } catch (const std::runtime_error&) {
      outcome = Outcome::Fails;
    }
    // Placed after the handlers so that it runs whether or not the frame threw. A capture left
    // open would make the next round's CaptureStdout abort, as googletest allows one at a time.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, c.outcome);
    if (outcome == Outcome::EndsTheLoop || outcome == Outcome::Fails) {
      // The message quotes the checked expression as it is written in the engine, so renaming an
      // argument of that call there means changing this text too.
      EXPECT_EQ(printed, fmt::format("Detected Vulkan error: {} in expression: "
                                     "vkQueuePresentKHR(graphics_queue, &present_info)\n",
                                     string_VkResult(c.result)));
    }
    // Also puts the engine back in order between cases: after the out-of-date result this frame
    // makes the new swapchain and clears the request, so the next case starts without one.
    run_frame();  // the real presentation succeeded: the engine goes on
    EXPECT_FALSE(engine_.resize_requested());
  }
  expect_no_validation_messages();
}

TEST_F(RenderEngineTest, TheTlasResourceFollowsTheScenesCurrentStructure) {
  init_engine();
  const auto tlas = std::dynamic_pointer_cast<foundation::AccelerationStructureInstance>(resource("TLAS"));
  ASSERT_NE(tlas, nullptr);
  // The resource is registered even while the scene has no structure yet, so its pointer starts
  // out null.
  EXPECT_EQ(tlas->acceleration_structure, nullptr);
  // A rebuild replaces the scene's structure; no pass reads this stand-in.
  repository_.tlas = std::make_shared<foundation::AccelerationStructure>();
  run_frame();
  // The graph keeps one resource for the whole run, and each frame points it at the scene's
  // current structure. Without that, passes would go on using the one a rebuild had replaced.
  EXPECT_EQ(tlas->acceleration_structure, repository_.tlas);
  repository_.tlas.reset();
  run_frame();
  // Taking the structure away must carry over too, or the resource would keep the old one alive
  // and in use.
  EXPECT_EQ(tlas->acceleration_structure, nullptr);
}

TEST_F(RenderEngineTest, ABufferTheSceneHasNotMadeFailsRegistration) {
  // Held aside rather than destroyed, so that the scene has no light buffers while the engine
  // registers its resources and they can be put back afterwards.
  auto light_buffers = std::move(repository_.light_buffers);
  try {
    init_engine();
    // Records the failure without leaving the function, so the buffers are still put back below.
    ADD_FAILURE() << "expected a failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Resource instance cannot be null!");
  }
  repository_.light_buffers = std::move(light_buffers);  // the light system releases them
}

}  // namespace
}  // namespace velmora::graphics
