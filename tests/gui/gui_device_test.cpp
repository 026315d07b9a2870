/*
 * Drives the Gui against a real Vulkan device: one test checks init, three frames and cleanup, the
 * other records the GUI's draw data over an image and reads the pixels back. The fixture builds a
 * small scene with a root and a camera, hands it to the Gui through capability callbacks, and
 * frees device objects in release(). A test must call init() before draw(), and the ImGui draw
 * data it then inspects belongs to the latest finished frame.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>

#include "application/scene/component_factory.hpp"
#include "application/gui/gui.hpp"
#include "foundation/image_template.hpp"
#include "foundation/render_config.hpp"
#include "foundation/repository.hpp"
#include "support/engine_sandbox.hpp"
#include "support/read_back.hpp"
#include "support/resource_fixture.hpp"

namespace velmora::testing {
namespace {

using namespace foundation;

// Opens up what the tests need from Gui: read access to the render pass and descriptor pool
// handles, and the two window switches, which the using declarations make public.
class DeviceGui : public application::Gui {
 public:
  VkRenderPass render_pass() const { return imgui_render_pass_; }
  VkDescriptorPool pool() const { return imguiPool_; }
  using Gui::show_help_;
  using Gui::show_scene_graph_;
};

// The Gui on the device, with validation on: init, frames and cleanup.
class GuiDeviceTest : public ResourceFixture {
 protected:
  void SetUp() override {
    // The base goes first. Stdout is then captured so that messages printed while the entities are
    // created stay out of the test log.
    ResourceFixture::SetUp();
    ::testing::internal::CaptureStdout();
    factory_.create_entity("root", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f);
    camera_ = factory_.create_entity("Editor Camera", glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f).first;
    factory_.add_camera_component(glm::vec3(0, 0, 10), glm::identity<glm::quat>(), camera_, PerspectiveProjection{});
    ::testing::internal::GetCapturedStdout();
    CameraComponent& camera = Repository::get_component(repository_.camera_components, camera_);
    // Both matrices are written by hand: the eye is 10 units from the origin on +z, and the
    // 160:120 aspect is that of the image drawn to later.
    camera.view_matrix = glm::lookAt(glm::vec3(0, 0, 10), glm::vec3(0.0f), glm::vec3(0, 1, 0));
    camera.projection_matrix = glm::perspective(1.2f, 160.0f / 120.0f, 0.1f, 100.0f);
    capabilities_.get_active_camera = [this] { return camera_; };
    // The explicit reference return types matter here and below: without them the lambdas would
    // return copies, and the Gui would not work on the fixture's own factory and config.
    capabilities_.get_component_factory = [this]() -> application::ComponentFactory& { return factory_; };
    capabilities_.get_render_config = [this]() -> RenderConfig& { return config_; };
  }
  void release() override {
    // The order is fixed: the GUI's objects and the target image go while the device still exists,
    // and the base releases last. The flag skips cleanup when init() never ran or a test has
    // already cleaned up.
    if (initialized_) gui_.cleanup();
    target_.reset();
    ResourceFixture::release();
  }
  void init(VkFormat format) {
    gui_.init(&gpu_, &window_, format, &repository_, capabilities_);
    initialized_ = true;
  }

  // Declared first, so it is destroyed last, after gui_ and the rest of the members below.
  EngineSandbox sandbox_;  // "imgui.ini" lands in its working directory
  Repository repository_;
  application::ComponentFactory factory_{&repository_};
  RenderConfig config_;
  Entity camera_ = no_entity;
  application::GuiCapabilities capabilities_;
  DeviceGui gui_;
  bool initialized_ = false;
  std::shared_ptr<ImageInstance> target_;
};

TEST_F(GuiDeviceTest, InitFramesAndCleanupLeaveNothingBehind) {
  init(VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_NE(gui_.pool(), VK_NULL_HANDLE);
  for (int i = 0; i < 3; ++i) gui_.draw();
  ASSERT_NE(ImGui::GetDrawData(), nullptr);
  EXPECT_TRUE(ImGui::GetDrawData()->Valid);
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
  gui_.cleanup();
  // Tells release() that cleanup is done, so it does not run twice.
  initialized_ = false;
  EXPECT_EQ(gui_.pool(), VK_NULL_HANDLE);
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  // ImGui saves its settings when the context is destroyed, so the file is only checked after
  // cleanup.
  EXPECT_TRUE(std::filesystem::exists("imgui.ini"));
}

TEST_F(GuiDeviceTest, DrawDataRecordsOverTheImageInACompatiblePass) {
  init(VK_FORMAT_R8G8B8A8_UNORM);
  // With both windows hidden, only the menu bar and the view cube remain, which leaves known empty
  // pixels to sample.
  gui_.show_help_ = false;
  gui_.show_scene_graph_ = false;
  gui_.draw();
  gui_.draw();

  ImageTemplate image_template("Overlay Target");
  image_template.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Image2D);
  image_template.set_image_size(160, 120, 0);
  target_ = allocator_->create_image(std::move(image_template));
  const VkImage image = target_->image.image_handle;
  VkImageView view = target_->image.image_view;

  // The single attachment must match the render pass in format, which is why init() and the image
  // both use R8G8B8A8.
  const VkFramebufferCreateInfo framebuffer_info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO, nullptr, 0,
                                                 gui_.render_pass(), 1, &view, 160, 120, 1};
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateFramebuffer(gpu_.getDevice(), &framebuffer_info, nullptr, &framebuffer), VK_SUCCESS);

  gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The old layout UNDEFINED drops whatever the image held, which is fine because the clear
    // overwrites all of it.
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER, nullptr, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                                 VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                 VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, image, range};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    // Makes the clear visible to the attachment stage. Read access is included because blending
    // and loading read the existing colour.
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    // Zero clear values are passed, so the black background comes from the image clear above and
    // not from the pass.
    const VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO, nullptr, gui_.render_pass(),
                                      framebuffer, VkRect2D{{0, 0}, {160, 120}}, 0, nullptr};
    vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    ImGui_ImplVulkan_RenderDrawData(ImGui::GetDrawData(), cmd);
    vkCmdEndRenderPass(cmd);
  });
  const std::vector<unsigned char> pixels =
      read_back_image(gpu_, *allocator_, image, VkExtent3D{160, 120, 1}, 4, 0, 0,
                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  vkDestroyFramebuffer(gpu_.getDevice(), framebuffer, nullptr);

  // The menu bar covers the top rows; right of the view cube the black clear shows.
  const auto pixel = [&](uint32_t x, uint32_t y) { return &pixels[(y * 160 + x) * 4]; };
  const unsigned char* bar = pixel(80, 5);
  // Alpha is left out of both sums, since the clear sets it to full. Pixel (80, 5) starts at byte
  // (5 * 160 + 80) * 4 = 3520.
  EXPECT_GT(int(bar[0]) + bar[1] + bar[2], 30);
  const unsigned char* clear = pixel(150, 100);
  EXPECT_EQ(int(clear[0]) + clear[1] + clear[2], 0);
}

}  // namespace
}  // namespace velmora::testing
