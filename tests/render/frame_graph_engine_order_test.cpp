// The engine's eighteen passes, as test passes that declare the real passes'
// bindings over the engine's resources, sort into the order the renderer
// relies on (luminance average before the histogram, shadow chain first...).
#include <gtest/gtest.h>

#include "foundation/image_array_instance.hpp"
#include "foundation/material.hpp"
#include "graphics/render/frame_graph.hpp"
#include "support/fake_render_pass.hpp"
#include "support/fake_resource_allocator.hpp"

namespace velmora {
namespace {

using foundation::ImageTemplate;
using foundation::ResourceUsage;
using foundation::TextureType;
using graphics::PassBindings;

// R and W state which side of a resource a pass is on: a read lists the pass among the readers of
// that resource's edge, a write among its writers. Swapping one for the other in a binding below
// can change the sorted order the test expects.
constexpr auto R = ResourceUsage::Read;
constexpr auto W = ResourceUsage::Write;
constexpr auto kUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr auto kStorageBuffer = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr auto kSampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr auto kStorageImage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
constexpr auto kC = VK_SHADER_STAGE_COMPUTE_BIT;
constexpr auto kF = VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr auto kV = VK_SHADER_STAGE_VERTEX_BIT;
constexpr auto kT = VK_SHADER_STAGE_TASK_BIT_EXT;
constexpr auto kM = VK_SHADER_STAGE_MESH_BIT_EXT;

// Holds a frame graph over a fake allocator, with short helpers to register resources and passes.
// The passes are fakes that carry bindings, so the test exercises the ordering and draws nothing.
class EngineGraph : public ::testing::Test {
 protected:
  using Image = std::shared_ptr<foundation::ImageInstance>;
  using Buffer = std::shared_ptr<foundation::BufferInstance>;

  // Depth targets get a 32-bit float depth format and the rest four half floats. Even the froxel
  // and scattering targets are declared as plain 2D images, as the order under test comes from who
  // binds a target, not from its shape.
  Image target(const std::string& name, TextureType type = TextureType::Color) {
    ImageTemplate image_template(name);
    image_template.set_image_type(type, type == TextureType::Depth ? VK_FORMAT_D32_SFLOAT : VK_FORMAT_R16G16B16A16_SFLOAT,
                                  foundation::ImageType::Image2D);
    return graph_.add_resource(std::move(image_template), 0);
  }
  // Differs from target() in passing 1 instead of 0 to add_resource and in setting no type or
  // format. No pass below writes such an image, so binding one puts no pass after another.
  Image file(const std::string& name) { return graph_.add_resource(ImageTemplate(name), 1); }
  Buffer buffer(const std::string& name) { return graph_.add_resource(testing::fake_buffer(name)); }

  // Takes the bindings by value, so a caller can hand over a lambda's result directly or move in a
  // local it has finished filling.
  void add(const std::string& name, PassBindings bindings) {
    graph_.add_pass<testing::FakeRenderPass>(name, std::move(bindings));
  }

  // Declared before graph_, which keeps a pointer to it: members are built in this order and
  // destroyed in reverse, so the allocator outlives the graph.
  testing::FakeResourceAllocator allocator_;
  graphics::FrameGraph graph_{&allocator_};
};

// Registers the resources, adds the passes with their bindings, compiles, and compares the printed
// order with the expected list. The expected order is not the order of adding: the noise pass is
// added eighth and expected seventh, the luminance average is added seventeenth and expected
// eighth, and the ambient occlusion moves from seventh to ninth.
TEST_F(EngineGraph, SortsTheEighteenPassesIntoTheFrameOrder) {
  ::testing::internal::CaptureStdout();

  // Render targets, then files and the scene's buffers, in the engine's order.
  const Image shadow_map = target("Shadow Map", TextureType::Depth);
  const Image g1 = target("G Buffer 1"), g2 = target("G Buffer 2"), g3 = target("G Buffer 3");
  const Image g_depth = target("G Buffer Depth", TextureType::Depth);
  const Image scene_lit = target("Scene Lit"), scene_skybox = target("Scene Skybox");
  const Image scene_composed = target("Scene Composed"), scene_final = target("Scene Final");
  const Image rotation = file("Rotation Pattern Texture");
  const Image occlusion = target("Ambient Occlusion Texture");
  const Image blue_noise = file("Blue Noise Texture");
  const Image froxels = target("Froxel Data 0"), scattering = target("Light Scattering Texture");
  const Image filtered = target("Light Scattering Filtered");
  const Image integrated = target("Integrated Light Scattering Texture");
  const Image noise = target("Volumetric Noise Texture");
  const Image average = target("Luminance Average Value");

  const Buffer camera = buffer("Camera Uniform Buffer");
  buffer("Index Storage Buffer");
  const Buffer positions = buffer("Vertex Positions Storage Buffer"), vertex_data = buffer("Vertex Data Storage Buffer");
  const Buffer meshlets = buffer("Meshlet Storage Buffer"), meshlet_vertices = buffer("Meshlet Vertex Storage Buffer");
  const Buffer meshlet_triangles = buffer("Meshlet Triangle Storage Buffer");
  const Buffer task_commands = buffer("Meshlet Task Commands Storage Buffer");
  const Buffer mesh_draws = buffer("Mesh Draws Storage Buffer");
  const Buffer draw_count = buffer("Draw Command Count Storage Buffer");
  const Buffer group_count = buffer("Group Count Storage Buffer");
  // Read by the lighting pass and written by none here, so it holds no pass back.
  const auto tlas = graph_.add_resource(std::make_shared<foundation::AccelerationStructure>());
  const Image brdf = file("BRDF LUT Texture"), environment = file("Environment Map Texture");
  const Image irradiance = file("Irradiance Map Texture");
  const Buffer materials = buffer("Material Storage Buffer");
  // The callback returns an empty material list, so the array can be registered without loading a
  // texture.
  const auto textures = graph_.add_resource(std::make_shared<foundation::ImageArrayInstance>(
      "PBR Textures", [] { return std::vector<foundation::Material>{}; }, 1280));
  const Buffer directional = buffer("Directional Light Storage Buffer"), point = buffer("Point Light Storage Buffer");
  const Buffer spot = buffer("Spot Light Storage Buffer"), view_proj = buffer("View Proj Light Storage Buffer");
  const Buffer histogram = buffer("Luminance Histogram Buffer");
  // One edge per registered resource, bound or not: 16 targets, 5 file images, 17 buffers, the
  // acceleration structure and the image array make 40. Registering another resource above means
  // raising this number.
  EXPECT_EQ(graph_.edges.size(), 40u);

  // Builds a fresh set of bindings per call, because the shadow chain and the camera chain both
  // start with this pass and add() consumes what it is given.
  const auto draw_cull = [&] {
    PassBindings b;
    b.add_buffer_binding(0, 0, camera, R, kUniform, kC)
        .add_buffer_binding(1, 5, task_commands, W, kStorageBuffer, kC)
        .add_buffer_binding(1, 6, mesh_draws, R, kStorageBuffer, kC)
        .add_buffer_binding(1, 7, draw_count, W, kStorageBuffer, kC);
    return b;
  };
  // The middle link of both chains: it reads the commands and count that the cull pass wrote and
  // writes the group count that the meshlet passes read in set 2.
  const auto task_submit = [&] {
    PassBindings b;
    b.add_buffer_binding(0, 5, task_commands, R, kStorageBuffer, kC)
        .add_buffer_binding(0, 7, draw_count, R, kStorageBuffer, kC)
        .add_buffer_binding(0, 8, group_count, W, kStorageBuffer, kC);
    return b;
  };
  // Appends to the caller's bindings, as the two meshlet passes fill sets 0 and 1 differently but
  // share set 2. The array's order is the binding number, from positions at 0 to mesh draws at 6;
  // 7 stays unused and the group count sits at 8, for the task stage alone.
  const auto geometry_buffers = [&](PassBindings& b) {
    const Buffer set2[] = {positions, vertex_data, meshlets, meshlet_vertices, meshlet_triangles, task_commands,
                           mesh_draws};
    for (uint32_t i = 0; i < 7; ++i) b.add_buffer_binding(2, i, set2[i], R, kStorageBuffer, kT | kM);
    b.add_buffer_binding(2, 8, group_count, R, kStorageBuffer, kT);
  };

  // Both chains write the same task command, draw count and group count buffers. The shadow chain
  // must therefore finish its meshlet pass before the second cull pass overwrites them, which is
  // why the expected list keeps each group of three together.
  add("Draw Cull Directional Depth Pass", draw_cull());
  add("Task Submit Directional Depth Pass", task_submit());
  {
    PassBindings b;
    b.add_buffer_binding(0, 0, camera, R, kUniform, kT | kM | kF)
        .add_buffer_binding(1, 0, view_proj, R, kStorageBuffer, kM)
        .add_buffer_binding(1, 1, directional, R, kStorageBuffer, kM)
        .add_buffer_binding(1, 2, point, R, kStorageBuffer, kM);
    geometry_buffers(b);
    // An attachment counts as a write, so this is what makes the pass the producer of the shadow
    // map that scattering and lighting read.
    b.add_attachment(shadow_map, 0);
    add("Meshlet Directional Depth Pass", std::move(b));
  }
  add("Draw Cull Pass", draw_cull());
  add("Task Submit Pass", task_submit());
  {
    PassBindings b;
    b.add_buffer_binding(0, 0, camera, R, kUniform, kT | kM | kF)
        .add_image_array_binding(1, 3, textures, R, kSampled, kF)
        .add_buffer_binding(1, 4, materials, R, kStorageBuffer, kF);
    geometry_buffers(b);
    // The three colour targets take indices 0 to 2, while the depth target is added with index 0
    // as well.
    b.add_attachment(g1, 0).add_attachment(g2, 1).add_attachment(g3, 2).add_attachment(g_depth, 0);
    add("Meshlet Pass", std::move(b));
  }
  {
    PassBindings b;
    // Needs depth and the second G buffer, so it has to wait for the meshlet pass. That lets the
    // noise and luminance average passes, which wait for no image, come ahead of it.
    b.add_buffer_binding(0, 0, camera, R, kUniform, kC)
        .add_image_binding(1, 0, g_depth, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(1, 1, g2, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(1, 2, rotation, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(1, 3, occlusion, VK_NULL_HANDLE, W, kStorageImage, kC);
    add("Ssao Pass", std::move(b));
  }
  {
    PassBindings b;
    // Has no input at all, so it can sort ahead of the ambient occlusion pass that was added
    // before it.
    b.add_image_binding(0, 0, noise, VK_NULL_HANDLE, W, kStorageImage, kC);
    add("Volumetric Lighting Noise Pass", std::move(b));
  }
  {
    PassBindings b;
    b.add_image_binding(0, 0, blue_noise, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(0, 1, noise, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(0, 2, froxels, VK_NULL_HANDLE, W, kStorageImage, kC);
    add("Volumetric Lighting Injection Pass", std::move(b));
  }
  {
    PassBindings b;
    // Joins two branches: the froxels from the injection pass and the shadow map from the shadow
    // chain must both be ready.
    b.add_buffer_binding(0, 0, camera, R, kUniform, kC)
        .add_image_binding(1, 0, blue_noise, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(1, 1, froxels, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(1, 2, shadow_map, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(1, 3, scattering, VK_NULL_HANDLE, W, kStorageImage, kC)
        .add_buffer_binding(2, 0, view_proj, R, kStorageBuffer, kC)
        .add_buffer_binding(2, 1, directional, R, kStorageBuffer, kC)
        .add_buffer_binding(2, 2, point, R, kStorageBuffer, kC)
        .add_buffer_binding(2, 3, spot, R, kStorageBuffer, kC);
    add("Volumetric Lighting Scattering Pass", std::move(b));
  }
  {
    PassBindings b;
    // Reads one image and writes another, as does the integration pass after it, so the chain
    // scattering, filtered, integrated has a single possible order.
    b.add_image_binding(0, 0, scattering, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(0, 1, filtered, VK_NULL_HANDLE, W, kStorageImage, kC);
    add("Volumetric Lighting Spatial Filter Pass", std::move(b));
  }
  {
    PassBindings b;
    b.add_image_binding(0, 0, filtered, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(0, 1, integrated, VK_NULL_HANDLE, W, kStorageImage, kC);
    add("Volumetric Lighting Integration Pass", std::move(b));
  }
  {
    PassBindings b;
    // The point where the branches meet: G buffer, shadow map, occlusion and integrated scattering
    // all have to be written first. The last of them to arrive in the expected order is the
    // integrated scattering, so this pass directly follows integration.
    b.add_buffer_binding(0, 0, camera, R, kUniform, kC)
        .add_image_binding(1, 0, environment, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(1, 1, irradiance, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(1, 2, brdf, VK_NULL_HANDLE, R, kSampled, kC)
        .add_buffer_binding(2, 0, view_proj, R, kStorageBuffer, kC)
        .add_buffer_binding(2, 1, directional, R, kStorageBuffer, kC)
        .add_buffer_binding(2, 2, point, R, kStorageBuffer, kC)
        .add_buffer_binding(2, 3, spot, R, kStorageBuffer, kC)
        .add_image_binding(3, 0, g1, VK_NULL_HANDLE, R, kStorageImage, kC)
        .add_image_binding(3, 1, g2, VK_NULL_HANDLE, R, kStorageImage, kC)
        .add_image_binding(3, 2, g3, VK_NULL_HANDLE, R, kStorageImage, kC)
        .add_image_binding(3, 3, g_depth, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(3, 4, shadow_map, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(3, 5, integrated, VK_NULL_HANDLE, R, kSampled, kC)
        .add_image_binding(3, 6, occlusion, VK_NULL_HANDLE, R, kStorageImage, kC)
        .add_image_binding(3, 7, scene_lit, VK_NULL_HANDLE, W, kStorageImage, kC)
        .add_acceleration_structure_binding(3, 8, tlas, R, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, kC);
    add("Lighting Pass", std::move(b));
  }
  {
    PassBindings b;
    // Reading the lit scene places this pass after lighting. It also attaches the depth that the
    // occlusion and lighting passes read, so those two readers come after the depth's first
    // writer, the meshlet pass, but before this second one.
    b.add_buffer_binding(0, 0, camera, R, kUniform, kV | kF)
        .add_buffer_binding(1, 1, directional, R, kStorageBuffer, kF)
        .add_image_binding(2, 0, scene_lit, VK_NULL_HANDLE, R, kSampled, kF)
        .add_image_binding(2, 1, environment, VK_NULL_HANDLE, R, kSampled, kF)
        .add_attachment(scene_skybox, 0)
        .add_attachment(g_depth, 0);
    add("Skybox Pass", std::move(b));
  }
  {
    PassBindings b;
    // Takes the lit scene and the skybox as separate images, so it follows the skybox pass, which
    // itself follows lighting.
    b.add_image_binding(0, 0, scene_lit, VK_NULL_HANDLE, R, kStorageImage, kC)
        .add_image_binding(0, 1, scene_skybox, VK_NULL_HANDLE, R, kStorageImage, kC)
        .add_image_binding(0, 2, scene_composed, VK_NULL_HANDLE, W, kStorageImage, kC);
    add("Compose Scene Pass", std::move(b));
  }
  {
    PassBindings b;
    b.add_buffer_binding(0, 0, histogram, W, kStorageBuffer, kC)
        .add_image_binding(0, 1, scene_composed, VK_NULL_HANDLE, R, kSampled, kC);
    add("Luminance Histogram Pass", std::move(b));
  }
  {
    PassBindings b;
    // Reads the histogram buffer that the previous pass writes, yet is expected eighth, with the
    // histogram pass seventeenth. The shared buffer thus does not pull the writer ahead of the
    // reader, and the average is taken from contents written before this frame's histogram pass
    // runs.
    b.add_buffer_binding(0, 0, histogram, R, kStorageBuffer, kC)
        .add_image_binding(0, 1, average, VK_NULL_HANDLE, W, kStorageImage, kC);
    add("Luminance Average Pass", std::move(b));
  }
  {
    PassBindings b;
    // Waits for both the composed scene and the average. Binding 1 is left out, and the final
    // image it writes has no reader, so the pass can end the frame.
    b.add_image_binding(0, 0, scene_composed, VK_NULL_HANDLE, R, kStorageImage, kC)
        .add_image_binding(0, 2, average, VK_NULL_HANDLE, R, kStorageImage, kC)
        .add_image_binding(0, 3, scene_final, VK_NULL_HANDLE, W, kStorageImage, kC);
    add("Tone Map Pass", std::move(b));
  }
  ::testing::internal::GetCapturedStdout();

  ::testing::internal::CaptureStdout();
  // The sorted order is checked through what compile() prints. The earlier capture, which
  // swallowed the output of registration, has to be closed before this one opens, or its text
  // would mix with the list.
  graph_.compile();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Sorted Nodes:\n"
            "Draw Cull Directional Depth Pass\n"
            "Task Submit Directional Depth Pass\n"
            "Meshlet Directional Depth Pass\n"
            "Draw Cull Pass\n"
            "Task Submit Pass\n"
            "Meshlet Pass\n"
            "Volumetric Lighting Noise Pass\n"
            "Luminance Average Pass\n"
            "Ssao Pass\n"
            "Volumetric Lighting Injection Pass\n"
            "Volumetric Lighting Scattering Pass\n"
            "Volumetric Lighting Spatial Filter Pass\n"
            "Volumetric Lighting Integration Pass\n"
            "Lighting Pass\n"
            "Skybox Pass\n"
            "Compose Scene Pass\n"
            "Luminance Histogram Pass\n"
            "Tone Map Pass\n");

  // Registered, bound by nobody; the image array takes no part in ordering.
  for (const auto& [handle, edge] : graph_.edges) {
    // These strings repeat the names given at registration, so a rename there has to be made here
    // too. The meshlet pass does bind the image array, but its edge still lists no reader.
    if (edge->resource->name == "Index Storage Buffer" || edge->resource->name == "PBR Textures") {
      EXPECT_TRUE(edge->readers.empty() && edge->writers.empty()) << edge->resource->name;
    }
  }
  // "G Buffer Depth" has two writers: the meshlet pass and, as depth attachment, the skybox pass.
  EXPECT_EQ(graph_.edges.at(g_depth->handle)->writers.size(), 2u);
  graph_.cleanup();
}

}  // namespace
}  // namespace velmora
