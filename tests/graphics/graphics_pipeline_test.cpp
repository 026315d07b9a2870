/*
 * Follows a graphics pipeline from its create-info to the pixels it draws. The builder tests
 * inspect the filled structures without a device. MeshTestPass then hands such a create-info to a
 * PassPipeline and draws one rectangle whose colour, corners and depth come from push constants.
 * The fixture puts that pass into a frame graph with a colour and a depth image, so a test can
 * draw, read the image back and compare bytes. Rejected attachments are checked through hooks that
 * count Vulkan commands and pass them on.
 */
#include "graphics/gpu/graphics_pipeline_builder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "graphics/gpu/pass_pipeline.hpp"
#include "graphics/render/frame_graph.hpp"
#include "graphics/render/pass_bindings.hpp"
#include "support/fake_render_pass.hpp"
#include "support/read_back.hpp"
#include "support/recording_gpu.hpp"
#include "support/resource_fixture.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora {
namespace {

using foundation::ImageTemplate;
using foundation::TextureType;
using graphics::GraphicsPipelineBuilder;

TEST(GraphicsPipelineBuilder, DefaultsGiveADescriptorBufferPipelineWithDynamicViewportAndNoInputs) {
  GraphicsPipelineBuilder builder;
  // The values checked here are those of zeroed structures, not a usable setup: a line width of 0
  // and 0 samples. A pass has to set what it needs before building, as MeshTestPass does below.
  EXPECT_EQ(builder.input_assembly.topology, VK_PRIMITIVE_TOPOLOGY_POINT_LIST);
  EXPECT_EQ(builder.rasterization.lineWidth, 0.0f);
  EXPECT_EQ(builder.multisample.rasterizationSamples, 0);
  EXPECT_EQ(builder.depth_stencil.depthTestEnable, VK_FALSE);
  EXPECT_EQ(builder.depth_stencil.depthCompareOp, VK_COMPARE_OP_NEVER);

  const VkGraphicsPipelineCreateInfo info = builder.build_create_info();
  EXPECT_EQ(info.sType, VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  // Vulkan requires this flag on a pipeline whose descriptors are bound from descriptor buffers.
  EXPECT_EQ(info.flags, VK_PIPELINE_CREATE_DESCRIPTOR_BUFFER_BIT_EXT);
  // The create-info points at members of the builder instead of holding copies, so it is valid
  // just as long as the builder stays alive and in place.
  ASSERT_EQ(info.pNext, &builder.rendering);
  EXPECT_EQ(builder.rendering.colorAttachmentCount, 0u);
  EXPECT_EQ(builder.rendering.depthAttachmentFormat, VK_FORMAT_UNDEFINED);
  EXPECT_EQ(builder.rendering.stencilAttachmentFormat, VK_FORMAT_UNDEFINED);
  EXPECT_EQ(builder.rendering.viewMask, 0u);
  ASSERT_EQ(info.pDynamicState->dynamicStateCount, 2u);
  EXPECT_EQ(info.pDynamicState->pDynamicStates[0], VK_DYNAMIC_STATE_VIEWPORT);
  EXPECT_EQ(info.pDynamicState->pDynamicStates[1], VK_DYNAMIC_STATE_SCISSOR);
  // One viewport and one scissor are announced without values, because both are dynamic state and
  // get set while recording.
  EXPECT_EQ(info.pViewportState->viewportCount, 1u);
  EXPECT_EQ(info.pViewportState->scissorCount, 1u);
  EXPECT_EQ(info.pViewportState->pViewports, nullptr);
  EXPECT_EQ(info.pVertexInputState->vertexBindingDescriptionCount, 0u);
  EXPECT_EQ(info.pVertexInputState->vertexAttributeDescriptionCount, 0u);
  EXPECT_EQ(info.pColorBlendState->logicOpEnable, VK_FALSE);
  EXPECT_EQ(info.pColorBlendState->logicOp, VK_LOGIC_OP_COPY);
  EXPECT_EQ(info.pColorBlendState->attachmentCount, 0u);
  EXPECT_EQ(info.pTessellationState, nullptr);
  EXPECT_EQ(info.pInputAssemblyState, &builder.input_assembly);
  EXPECT_EQ(info.pRasterizationState, &builder.rasterization);
  EXPECT_EQ(info.pMultisampleState, &builder.multisample);
  EXPECT_EQ(info.pDepthStencilState, &builder.depth_stencil);
  // Stages and layout stay empty in the builder. MeshTestPass leaves them to PassPipeline, which
  // is given the shaders and makes the layout.
  EXPECT_EQ(info.stageCount, 0u);
  EXPECT_EQ(info.layout, VK_NULL_HANDLE);
}

TEST(GraphicsPipelineBuilder, TakesColourFormatsInAttachmentIndexOrder) {
  ::testing::internal::CaptureStdout();
  // Listed out of order on purpose: the map sorts by key, so the formats must come out for 0, 1
  // and 2. The capture around it keeps anything printed by making the images out of the test log.
  std::map<uint32_t, std::shared_ptr<foundation::ImageInstance>> attachments{
      {2, testing::fake_image("third")}, {0, testing::fake_image("first")}, {1, testing::fake_image("second")}};
  ::testing::internal::GetCapturedStdout();
  // Image 1 keeps the format it was made with, which is the one expected in the middle. Three
  // different formats make a wrong order visible.
  attachments.at(0)->image_template.format = VK_FORMAT_R8G8B8A8_UNORM;
  attachments.at(2)->image_template.format = VK_FORMAT_R16_SFLOAT;
  GraphicsPipelineBuilder builder;
  builder.set_color_attachment_formats(attachments);
  // The returned create-info is dropped; the call is made for the rendering structure checked
  // below.
  builder.build_create_info();
  EXPECT_EQ(builder.color_attachment_formats,
            (std::vector<VkFormat>{VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16_SFLOAT}));
  EXPECT_EQ(builder.rendering.colorAttachmentCount, 3u);
  // The structure points into the vector, so a later change that reallocates the vector would
  // leave this pointer dangling.
  EXPECT_EQ(builder.rendering.pColorAttachmentFormats, builder.color_attachment_formats.data());
}

// Draws one rectangle with task, mesh and fragment shaders into a colour and
// a depth attachment, the way the engine's graphics passes are built.
class MeshTestPass final : public graphics::RenderPass {
 public:
  // The layout has to match the push constant block of the mesh shader: color at byte 0, rect at
  // 16 and depth at 32, 36 bytes in total. A reordered or inserted member would shift what the
  // shader reads.
  struct Push {
    float color[4];
    float rect[4];  // x0, y0, x1, y1 in clip space
    float depth;
  };

  // Builds everything up front. The bindings come first because the attachment formats and the
  // push constant range are read from them, then the create-info, and last the pipeline.
  MeshTestPass(foundation::IGpu* gpu, const std::shared_ptr<foundation::ImageInstance>& colour,
               const std::shared_ptr<foundation::ImageInstance>& depth)
      : RenderPass("Mesh Test Pass"), pass_pipeline_(gpu, name_) {
    graphics::PassBindings bindings;
    bindings.push_constant_range = {VK_SHADER_STAGE_MESH_BIT_EXT, 0, sizeof(Push)};
    // Both images can use index 0 because they are kept apart: the colour image is later read from
    // color_attachments and the depth image from depth_attachment.
    bindings.add_attachment(colour, 0).add_attachment(depth, 0);
    bindings_ = std::move(bindings);

    GraphicsPipelineBuilder builder;
    builder.input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    builder.rasterization.lineWidth = 1.0f;
    builder.multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    builder.multisample.minSampleShading = 1.0f;
    VkPipelineColorBlendAttachmentState blend{};
    // The zeroed blend state turns blending off but also masks out the four channels, so without
    // this line the draw would leave the colour image untouched.
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    // The number of blend states has to equal the number of colour attachments, which is one here.
    builder.color_blend_attachments.push_back(blend);
    builder.depth_stencil.depthTestEnable = VK_TRUE;
    builder.depth_stencil.depthWriteEnable = VK_TRUE;
    // Letting equal depth pass is what the third draw of the clear and load test depends on.
    builder.depth_stencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    builder.depth_stencil.maxDepthBounds = 1.0f;
    builder.set_color_attachment_formats(bindings_.color_attachments);
    builder.rendering.depthAttachmentFormat = bindings_.depth_attachment->image_template.format;
    // Called after the last setting is made. The builder stays in scope to the end of the
    // constructor, so the pointers in info hold for the calls below.
    VkGraphicsPipelineCreateInfo info = builder.build_create_info();

    pass_pipeline_.set_bind_point(VK_PIPELINE_BIND_POINT_GRAPHICS);
    // Comes before create_pipeline_layout, which is handed just the push constant range and so has
    // to find anything else it needs already in pass_pipeline_.
    pass_pipeline_.create_descriptor_buffers(bindings_.image_bindings, bindings_.buffer_bindings,
                                             bindings_.image_array_bindings,
                                             bindings_.acceleration_structure_bindings);
    pass_pipeline_.add_shader("test/triangle.task.spv", VK_SHADER_STAGE_TASK_BIT_EXT);
    pass_pipeline_.add_shader("test/triangle.mesh.spv", VK_SHADER_STAGE_MESH_BIT_EXT);
    pass_pipeline_.add_shader("test/triangle.frag.spv", VK_SHADER_STAGE_FRAGMENT_BIT);
    pass_pipeline_.create_pipeline_layout(bindings_.push_constant_range);
    // The list names the stages the pipeline must have. A stage listed here but not added above
    // makes this call throw "Missing shader stage".
    pass_pipeline_.create_graphics_pipeline(
        info, {VK_SHADER_STAGE_TASK_BIT_EXT, VK_SHADER_STAGE_MESH_BIT_EXT, VK_SHADER_STAGE_FRAGMENT_BIT});
    // Keeps the attachment count and formats for begin_rendering, which refuses attachments that
    // the pipeline was not made for. They have to be copied now, because info points to the
    // builder, which is gone once the constructor returns.
    pass_pipeline_.copy_rendering_formats(info);
  }

  std::vector<foundation::ResourceBinding> get_resources(foundation::ResourceUsage usage) override {
    return bindings_.get_resources(usage);
  }
  std::map<uint32_t, std::shared_ptr<foundation::DescriptorBufferInstance>> get_descriptor_buffers() override {
    return pass_pipeline_.descriptor_buffers();
  }
  void execute(VkCommandBuffer cmd) override {
    std::optional<VkClearValue> color_clear;
    std::optional<VkClearDepthStencilValue> depth_clear;
    // An empty optional makes begin_rendering load what the attachment holds, a filled one makes
    // it clear. Colour and depth are cleared together, so a fresh colour image is not tested
    // against old depths.
    if (clear) {
      color_clear = VkClearValue{{{0.0f, 0.0f, 0.0f, 0.0f}}};
      // 1.0 is the far end of the depth range, so whatever is drawn first within the range passes
      // the depth test.
      depth_clear = VkClearDepthStencilValue{1.0f, 0};
    }
    pass_pipeline_.begin_rendering(cmd, bindings_.color_attachments, bindings_.depth_attachment, color_clear,
                                   depth_clear);
    pass_pipeline_.bind_descriptors(cmd, pass_pipeline_.bind_point());
    vkCmdBindPipeline(cmd, pass_pipeline_.bind_point(), pass_pipeline_.pipeline());
    // Stage, offset and size repeat the range given to the pipeline layout in the constructor; a
    // change to one has to be made in both places.
    vkCmdPushConstants(cmd, pass_pipeline_.pipeline_layout(), VK_SHADER_STAGE_MESH_BIT_EXT, 0, sizeof(Push), &push);
    // Starts a single task workgroup, 1 x 1 x 1.
    vkCmdDrawMeshTasksEXT(cmd, 1, 1, 1);
    vkCmdEndRendering(cmd);
  }
  void cleanup() override { pass_pipeline_.cleanup(); }

  graphics::PassPipeline& pass_pipeline() { return pass_pipeline_; }
  const graphics::PassBindings& bindings() const { return bindings_; }

  // clear and push are read while the pass records, so they have to be set before the graph
  // executes, as draw does.
  bool clear = true;
  Push push{};

 private:
  graphics::PassBindings bindings_;
  graphics::PassPipeline pass_pipeline_;
};

// Counts what begin_rendering records and keeps the viewport and scissor it sets.
struct RenderingCalls {
  // The hooks are plain functions that get no user data, so their state has to be static. It
  // outlives a test and must be reset before it is used.
  static inline int begins = 0;
  static inline std::vector<VkViewport> viewports;
  static inline std::vector<VkRect2D> scissors;
  // The original commands that the hooks forward to. They are null until the test stores them,
  // which has to happen before the first hooked call.
  static inline PFN_vkCmdBeginRendering begin = nullptr;
  static inline PFN_vkCmdSetViewport viewport = nullptr;
  static inline PFN_vkCmdSetScissor scissor = nullptr;

  static void VKAPI_CALL begin_rendering(VkCommandBuffer cmd, const VkRenderingInfo* info) {
    ++begins;
    // Forwards the call, so the rendering still takes place and the image can be checked
    // afterwards.
    begin(cmd, info);
  }
  static void VKAPI_CALL set_viewport(VkCommandBuffer cmd, uint32_t first, uint32_t count, const VkViewport* v) {
    // Appends the whole array of the call, so setting two viewports at once would count as two.
    viewports.insert(viewports.end(), v, v + count);
    viewport(cmd, first, count, v);
  }
  static void VKAPI_CALL set_scissor(VkCommandBuffer cmd, uint32_t first, uint32_t count, const VkRect2D* s) {
    scissors.insert(scissors.end(), s, s + count);
    scissor(cmd, first, count, s);
  }
};

// The sides differ, so swapped width and height would show, and the width is even, so the middle
// of clip space falls between columns 15 and 16.
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 16;

class MeshPipelineTest : public testing::ResourceFixture {
 protected:
  void SetUp() override {
    ResourceFixture::SetUp();
    graph_ = std::make_unique<graphics::FrameGraph>(allocator_.get());
    ImageTemplate colour_template("Colour");
    colour_template.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, foundation::ImageType::Image2D)
        .set_image_size(kWidth, kHeight, 0);
    colour_ = graph_->add_resource(std::move(colour_template), 0);
    ImageTemplate depth_template("Depth");
    depth_template.set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, foundation::ImageType::Image2D)
        .set_image_size(kWidth, kHeight, 0);
    depth_ = graph_->add_resource(std::move(depth_template), 0);
    ::testing::internal::CaptureStdout();
    // The pass gets recording_ instead of gpu_, so the debug names it gives to its objects can be
    // looked up later.
    pass_ = graph_->add_pass<MeshTestPass>(&recording_, colour_, depth_);
    // Follows the images and the pass, because the graph has to know them before it is compiled
    // and executed.
    graph_->compile();
    ::testing::internal::GetCapturedStdout();
  }
  void release() override {
    // The check covers a SetUp that stopped before the graph was made. The graph is cleaned up
    // before the base class releases what it was built on.
    if (graph_) graph_->cleanup();
    ResourceFixture::release();
  }

  // Records and runs one frame. immediateSubmit waits for the GPU, so the images can be read back
  // as soon as this returns.
  void draw(bool clear, MeshTestPass::Push push) {
    pass_->clear = clear;
    pass_->push = push;
    gpu_.immediateSubmit([&](VkCommandBuffer cmd) { graph_->execute(cmd); });
  }

  // Colour of each pixel as R, G, B, A bytes.
  std::vector<std::array<unsigned char, 4>> pixels() {
    const auto bytes = testing::read_back_image(gpu_, *allocator_, *colour_);
    std::vector<std::array<unsigned char, 4>> result(kWidth * kHeight);
    // The result holds 32 x 16 = 512 pixels, or 2048 bytes. Taking the smaller size keeps the copy
    // inside both buffers, and pixels that are not covered stay zero.
    std::memcpy(result.data(), bytes.data(), std::min(bytes.size(), result.size() * 4));
    return result;
  }

  // Bound to the base class member while the fixture is constructed, before SetUp makes gpu_
  // usable.
  testing::RecordingGpu recording_{gpu_};
  std::unique_ptr<graphics::FrameGraph> graph_;
  std::shared_ptr<foundation::ImageInstance> colour_;
  std::shared_ptr<foundation::ImageInstance> depth_;
  std::shared_ptr<MeshTestPass> pass_;
};

using Pixel = std::array<unsigned char, 4>;
// A channel value of 1.0 is stored as 255 in the 8-bit normalised format. kCleared has an alpha of
// 0 like the clear value in execute, which sets it apart from drawn black.
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kCleared{0, 0, 0, 0};

TEST_F(MeshPipelineTest, DrawsWithClearThenWithLoadKeepingColourAndDepth) {
  // These formats come from copy_rendering_formats; the builder that held them no longer exists.
  EXPECT_EQ(pass_->pass_pipeline().color_attachment_count(), 1u);
  EXPECT_EQ(pass_->pass_pipeline().depth_attachment_format(), VK_FORMAT_D32_SFLOAT);
  EXPECT_EQ(pass_->pass_pipeline().stencil_attachment_format(), VK_FORMAT_UNDEFINED);
  EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_PIPELINE, pass_->pass_pipeline().pipeline()),
            "Mesh Test Pass - Graphics Pipeline");
  EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_PIPELINE_LAYOUT, pass_->pass_pipeline().pipeline_layout()),
            "Mesh Test Pass Pipeline Layout");

  // Left half red at depth 0.5 on a cleared target.
  draw(/*clear=*/true, {{1, 0, 0, 1}, {-1, -1, 0, 1}, 0.5f});
  // Checked before the read-back, which has to copy from the image and may move it to another
  // layout.
  EXPECT_EQ(colour_->current_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  EXPECT_EQ(depth_->current_layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
  auto first = pixels();
  for (uint32_t y = 0; y < kHeight; ++y) {
    // The right edge of 0 in clip space lands at (0 + 1) / 2 * 32 = 16, so columns 0 to 15 are red
    // and 16 to 31 keep the clear colour.
    for (uint32_t x = 0; x < kWidth; ++x) ASSERT_EQ(first[y * kWidth + x], x < kWidth / 2 ? kRed : kCleared) << x;
  }

  // Everything green at depth 0.75 on the loaded target: the first draw's
  // depth of 0.5 keeps its red, the cleared depth of 1.0 lets green in.
  draw(/*clear=*/false, {{0, 1, 0, 1}, {-1, -1, 1, 1}, 0.75f});
  auto second = pixels();
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) ASSERT_EQ(second[y * kWidth + x], x < kWidth / 2 ? kRed : kGreen) << x;
  }

  // Equal depth passes (less or equal): blue at 0.5 covers the red drawn at
  // 0.5 as well as the green behind it.
  draw(/*clear=*/false, {{0, 0, 1, 1}, {-1, -1, 1, 1}, 0.5f});
  auto third = pixels();
  const Pixel blue{0, 0, 255, 255};
  // On the right half 0.5 is tested against the 0.75 written with the green, and passes as the
  // nearer value.
  for (uint32_t i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(third[i], blue) << i;
}

TEST_F(MeshPipelineTest, BeginRenderingRefusalsRecordNothingAndLeaveTheCommandBufferValid) {
  // Fills the image with red and brings both attachments into their layouts, so the direct
  // begin_rendering at the end can load them without the graph.
  draw(/*clear=*/true, {{1, 0, 0, 1}, {-1, -1, 1, 1}, 0.5f});
  ImageTemplate small_template("Small Depth");
  // Has the same format as the pass's depth image and half its size, so the size is the one thing
  // to object to.
  small_template.set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, foundation::ImageType::Image2D)
      .set_image_size(kWidth / 2, kHeight / 2, 0);
  const auto small_depth = allocator_->create_image(std::move(small_template));
  // No formats are copied into this pipeline, so a depth attachment is one it does not know.
  graphics::PassPipeline bare(&gpu_, "Bare");

  // Installed after the first draw, so that draw is not counted. The originals have to be stored
  // before the next rendering starts.
  testing::ScopedVulkanHook<PFN_vkCmdBeginRendering> begin(vkCmdBeginRendering, &RenderingCalls::begin_rendering);
  testing::ScopedVulkanHook<PFN_vkCmdSetViewport> viewport(vkCmdSetViewport, &RenderingCalls::set_viewport);
  testing::ScopedVulkanHook<PFN_vkCmdSetScissor> scissor(vkCmdSetScissor, &RenderingCalls::set_scissor);
  RenderingCalls::begin = begin.original();
  RenderingCalls::viewport = viewport.original();
  RenderingCalls::scissor = scissor.original();
  RenderingCalls::begins = 0;
  RenderingCalls::viewports.clear();
  RenderingCalls::scissors.clear();

  using Attachments = std::map<uint32_t, std::shared_ptr<foundation::ImageInstance>>;
  graphics::PassPipeline& pipeline = pass_->pass_pipeline();
  struct Case {
    std::function<void(VkCommandBuffer)> begin;
    const char* message;
  };
  // The cases reach one refusal each: no attachment, two colours where the pipeline has one, a
  // depth image for a pipeline without a depth format, and a 16 x 8 depth image beside a 32 x 16
  // colour image.
  const Case cases[] = {
      {[&](VkCommandBuffer cmd) { pipeline.begin_rendering(cmd, {}, nullptr, std::nullopt, std::nullopt); },
       "At least one attachment must be provided!"},
      {[&](VkCommandBuffer cmd) {
         pipeline.begin_rendering(cmd, Attachments{{0, colour_}, {1, colour_}}, depth_, std::nullopt, std::nullopt);
       },
       "Color attachment was not specified in Pipeline!"},
      {[&](VkCommandBuffer cmd) { bare.begin_rendering(cmd, {}, depth_, std::nullopt, std::nullopt); },
       "Depth attachment was not specified in Pipeline!"},
      {[&](VkCommandBuffer cmd) {
         pipeline.begin_rendering(cmd, Attachments{{0, colour_}}, small_depth, std::nullopt, std::nullopt);
       },
       "Attachment dimensions mismatch!"},
  };
  // The cases share one command buffer and are caught inside the callback, so no exception leaves
  // immediateSubmit with the buffer half recorded.
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
    for (const Case& c : cases) {
      try {
        c.begin(cmd);
        ADD_FAILURE() << "accepted; expected " << c.message;
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
    // Has to be checked before the valid call adds to the counts. A refusal that came after
    // vkCmdBeginRendering would leave a rendering open and make the next one invalid.
    EXPECT_EQ(RenderingCalls::begins, 0);
    EXPECT_TRUE(RenderingCalls::viewports.empty());
    EXPECT_TRUE(RenderingCalls::scissors.empty());
    // The same command buffer still takes a whole rendering.
    pipeline.begin_rendering(cmd, Attachments{{0, colour_}}, depth_, std::nullopt, std::nullopt);
    // begin_rendering leaves the rendering open, so ending it is up to the caller, as in execute.
    vkCmdEndRendering(cmd);
  });
  EXPECT_EQ(RenderingCalls::begins, 1);
  ASSERT_EQ(RenderingCalls::viewports.size(), 1u);
  // The viewport covers the full size of the attachments. The pipeline carries no viewport or
  // scissor of its own, so without these two commands a draw would have no area to go to.
  const VkViewport& v = RenderingCalls::viewports[0];
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.width, static_cast<float>(kWidth));
  EXPECT_EQ(v.height, static_cast<float>(kHeight));
  EXPECT_EQ(v.minDepth, 0.0f);
  EXPECT_EQ(v.maxDepth, 1.0f);
  ASSERT_EQ(RenderingCalls::scissors.size(), 1u);
  EXPECT_EQ(RenderingCalls::scissors[0].offset.x, 0);
  EXPECT_EQ(RenderingCalls::scissors[0].offset.y, 0);
  EXPECT_EQ(RenderingCalls::scissors[0].extent.width, kWidth);
  EXPECT_EQ(RenderingCalls::scissors[0].extent.height, kHeight);
  // The colour load kept the frame's red.
  for (const Pixel& pixel : pixels()) ASSERT_EQ(pixel, kRed);
}

TEST_F(MeshPipelineTest, AMissingRequiredStageIsRefused) {
  graphics::PassPipeline pipeline(&gpu_, "Incomplete");
  pipeline.add_shader("test/triangle.mesh.spv", VK_SHADER_STAGE_MESH_BIT_EXT);
  GraphicsPipelineBuilder builder;
  // The default create-info could not give a working pipeline, so the missing stage has to be
  // noticed before the driver is asked to make one.
  VkGraphicsPipelineCreateInfo info = builder.build_create_info();
  try {
    pipeline.create_graphics_pipeline(info, {VK_SHADER_STAGE_MESH_BIT_EXT, VK_SHADER_STAGE_FRAGMENT_BIT});
    ADD_FAILURE() << "made without its fragment stage";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Missing shader stage");
  }
  // A shader was added although no pipeline came of it, so the object still needs its cleanup.
  pipeline.cleanup();
}

}  // namespace
}  // namespace velmora
