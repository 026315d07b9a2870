/*
 * Sets up the swapchain, the overlay and the frame graph, then draws and presents frames with
 * them. Each frame waits for the previous submission, acquires a swapchain image, records the
 * graph, blits the final scene image onto the swapchain image, draws the GUI over it when wanted,
 * submits and presents. Image and buffer instances carry their last stage, access and layout, so
 * code here that uses them outside the graph must update those fields for the graph's next
 * barriers. An out-of-date swapchain only sets a flag, and the next frame rebuilds it before doing
 * anything else.
 */
#include "graphics/render/render_engine.hpp"

#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include "foundation/vk_check.hpp"
#include "graphics/gpu/memory_barrier.hpp"
#include "graphics/gpu/presentation_lost.hpp"
#include "graphics/render/overlay_colours.hpp"

namespace velmora::graphics {

using foundation::vk_check;

namespace {

// One side of an image barrier. Keeping the three values together lets the state that ends one
// barrier start the next, so the chain has no gap in stage, access or layout.
struct ImageState {
  VkPipelineStageFlags2 stage;
  VkAccessFlags2 access;
  VkImageLayout layout;
};

// Colour aspect, mip level 0, array layer 0, recorded alone.
void image_barrier(VkCommandBuffer cmd, VkImage image, ImageState from, ImageState to) {
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = from.stage;
  barrier.srcAccessMask = from.access;
  barrier.dstStageMask = to.stage;
  barrier.dstAccessMask = to.access;
  barrier.oldLayout = from.layout;
  barrier.newLayout = to.layout;
  // Equal family indices mean that the barrier transfers no queue ownership.
  barrier.srcQueueFamilyIndex = 0;
  barrier.dstQueueFamilyIndex = 0;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
}

// The submission waits for the acquired image at this stage, so the image's
// first barrier starts there: its layout change then follows the wait.
constexpr VkPipelineStageFlags2 kAcquireWaitStage = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;

constexpr ImageState kTransferSource{VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                                     VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
constexpr ImageState kTransferDestination{VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
constexpr ImageState kColourAttachment{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                       VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};

// Stretches the whole source over the whole destination, without keeping the aspect ratio:
// 1280x720 onto 1920x1080 scales both axes by 1.5, onto 1280x1080 only the height. The source must
// already be in the transfer source layout and the destination in the transfer destination layout.
void blit(VkCommandBuffer cmd, VkImage source, VkExtent3D source_extent, VkImage destination,
          VkExtent2D destination_extent) {
  VkImageBlit2 region{VK_STRUCTURE_TYPE_IMAGE_BLIT_2};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // Offset 0 of each pair stays at the zero origin from the initialiser; only the far corner is
  // set.
  region.srcOffsets[1] = {static_cast<int32_t>(source_extent.width), static_cast<int32_t>(source_extent.height), 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstOffsets[1] = {static_cast<int32_t>(destination_extent.width),
                          static_cast<int32_t>(destination_extent.height), 1};
  VkBlitImageInfo2 info{VK_STRUCTURE_TYPE_BLIT_IMAGE_INFO_2};
  info.srcImage = source;
  info.srcImageLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  info.dstImage = destination;
  info.dstImageLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  info.regionCount = 1;
  info.pRegions = &region;
  info.filter = VK_FILTER_LINEAR;  // the final image keeps its size; the swapchain may not
  vkCmdBlitImage2(cmd, &info);
}

}  // namespace

// The path depends on the working directory, not on where the executable lies: from /a/b/c,
// "x.png" gives /a/b/c/../../assets/x.png, which resolves to /a/assets/x.png. An absolute file
// name would replace the whole path.
std::filesystem::path get_asset_path(const std::string& file_name) {
  return std::filesystem::current_path() / "../../assets" / file_name;
}

// The order matters: the overlay is built from the finished swapchain, the graph is compiled only
// once its resources and passes are in, and the exposure clear needs the image and buffer held in
// resources_. The pointers are kept and used by later calls, so their objects must outlive that
// use.
void RenderEngine::init(foundation::IGpu* gpu, foundation::IWindowSurface* window,
                        ResourceAllocator* resource_allocator, foundation::Repository* repository,
                        bool editor_overlay, foundation::FrameProvider* frame_provider) {
  gpu_ = gpu;
  window_ = window;
  resource_allocator_ = resource_allocator;
  repository_ = repository;
  editor_overlay_ = editor_overlay;
  frame_provider_ = frame_provider;

  swapchain_ = std::make_unique<Swapchain>();
  swapchain_->gpu_ = gpu_;
  const VkExtent2D drawable = window_->drawable_size();
  swapchain_->create(drawable.width, drawable.height);
  overlay_.create(gpu_->getDevice(), *swapchain_);

  frame_graph_ = std::make_unique<FrameGraph>(resource_allocator_);
  add_render_targets();
  create_samplers();
  add_external_resources();
  add_passes();
  frame_graph_->compile();
  clear_exposure_state();

  create_frame_data(gpu_->getDevice(), gpu_->getGraphicsQueueFamily());
}

void RenderEngine::create_frame_data(VkDevice device, uint32_t graphics_queue_family) {
  for (FrameData& frame : frames_) {
    VkCommandPoolCreateInfo commandPoolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // draw_frame resets the command buffer on its own, which Vulkan allows only for pools made
    // with this flag.
    commandPoolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    commandPoolInfo.queueFamilyIndex = graphics_queue_family;
    vk_check(vkCreateCommandPool(device, &commandPoolInfo, nullptr, &frame.command_pool),
             "vkCreateCommandPool(device, &commandPoolInfo, nullptr, &frame.command_pool)");

    VkCommandBufferAllocateInfo cmdAllocInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cmdAllocInfo.commandPool = frame.command_pool;
    cmdAllocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cmdAllocInfo.commandBufferCount = 1;
    vk_check(vkAllocateCommandBuffers(device, &cmdAllocInfo, &frame.main_command_buffer),
             "vkAllocateCommandBuffers(device, &cmdAllocInfo, &frame.main_command_buffer)");

    VkFenceCreateInfo fenceCreateInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fenceCreateInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;  // the first frame's wait returns at once
    vk_check(vkCreateFence(device, &fenceCreateInfo, nullptr, &frame.render_fence),
             "vkCreateFence(device, &fenceCreateInfo, nullptr, &frame.render_fence)");

    VkSemaphoreCreateInfo semaphoreCreateInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    vk_check(vkCreateSemaphore(device, &semaphoreCreateInfo, nullptr, &frame.swapchain_semaphore),
             "vkCreateSemaphore(device, &semaphoreCreateInfo, nullptr, &frame.swapchain_semaphore)");
  }
}

void RenderEngine::clear_exposure_state() {
  // The average pass reads the kept exposure and the histogram before anything
  // wrote them: start both from zero, the mark of no measurement.
  foundation::ImageInstance& average = *resources_.luminance_average_value;
  foundation::BufferInstance& histogram = *resources_.histogram;
  gpu_->immediateSubmit([&](VkCommandBuffer cmd) {
    // The undefined old layout lets the driver drop the previous contents, which is fine as the
    // clear overwrites them.
    image_barrier(cmd, average.image.image_handle, {VK_PIPELINE_STAGE_2_NONE, 0, VK_IMAGE_LAYOUT_UNDEFINED},
                  kTransferDestination);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, average.image.image_handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    // The buffer needs no layout change before the fill, only the tracked access and stage below.
    vkCmdFillBuffer(cmd, histogram.buffer.buffer_handle, 0, VK_WHOLE_SIZE, 0);
  });
  // The graph's first barriers start from what the clears left.
  average.current_layout = kTransferDestination.layout;
  average.current_access = kTransferDestination.access;
  average.current_stage = kTransferDestination.stage;
  histogram.current_access = kTransferDestination.access;
  histogram.current_stage = kTransferDestination.stage;
}

void RenderEngine::recreate_swapchain() {
  const VkDevice device = gpu_->getDevice();
  // Frames still in flight may be using the framebuffers and swapchain images destroyed next.
  vkDeviceWaitIdle(device);
  // The framebuffers refer to the swapchain's images, so they go before it and come back after it.
  // The rest of the overlay is kept.
  overlay_.destroy_framebuffers();
  swapchain_->destroy();
  const VkExtent2D drawable = window_->drawable_size();
  window_->set_size(drawable);
  swapchain_->create(drawable.width, drawable.height);
  overlay_.create_framebuffers(*swapchain_);
  resize_requested_ = false;
}

void RenderEngine::draw_frame() {
  const VkDevice device = gpu_->getDevice();
  // Only the first slot is used, so at most one frame is in flight and the CPU waits for its GPU
  // work before recording the next.
  FrameData& frame = frames_[0];

  // Resize: the render targets keep their size; the blit scales to the new extent.
  if (resize_requested_) recreate_swapchain();

  // Once this returns, the GPU has finished with the command buffer and the acquire semaphore, and
  // both can be used again.
  check_presentation_result(vkWaitForFences(device, 1, &frame.render_fence, VK_TRUE, UINT64_MAX),
                     "vkWaitForFences(device, 1, &frame.render_fence, VK_TRUE, UINT64_MAX)");

  const VkResult e = vkAcquireNextImageKHR(device, swapchain_->swapchain, UINT64_MAX, frame.swapchain_semaphore,
                                           VK_NULL_HANDLE, &swapchain_image_index_);
  if (e == VK_ERROR_OUT_OF_DATE_KHR) {
    // Nothing recorded or submitted: the fence stays signalled for the next frame.
    resize_requested_ = true;
    return;
  }
  // A suboptimal image has still been acquired and its semaphore will be signalled, so the frame
  // goes on and the submission consumes that signal.
  if (e != VK_SUBOPTIMAL_KHR) check_presentation_result(e, "e");

  // Reset only now that a submission is sure to be attempted. Had it been done before the acquire,
  // the early return above would leave the fence unsignalled and the next frame's unlimited wait
  // would never end.
  vk_check(vkResetFences(device, 1, &frame.render_fence), "vkResetFences(device, 1, &frame.render_fence)");
  vk_check(vkResetCommandBuffer(frame.main_command_buffer, 0), "vkResetCommandBuffer(frame.main_command_buffer, 0)");

  const VkCommandBuffer cmd = frame.main_command_buffer;
  VkCommandBufferBeginInfo cmd_begin_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  cmd_begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vk_check(vkBeginCommandBuffer(cmd, &cmd_begin_info), "vkBeginCommandBuffer(cmd, &cmd_begin_info)");

  record_frame(cmd);

  vk_check(vkEndCommandBuffer(cmd), "vkEndCommandBuffer(cmd.get())");

  VkSemaphoreSubmitInfo wait_info{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  wait_info.semaphore = frame.swapchain_semaphore;
  // These are binary semaphores, for which Vulkan ignores the value.
  wait_info.value = 1;
  wait_info.stageMask = kAcquireWaitStage;
  wait_info.deviceIndex = 0;
  VkSemaphoreSubmitInfo signal_info{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  // This semaphore belongs to the swapchain image, not to the frame slot. The fence does not tell
  // when presentation has finished waiting on it, but acquiring the same image again does.
  const VkSemaphore render_semaphore = swapchain_->images.at(swapchain_image_index_).render_semaphore;
  signal_info.semaphore = render_semaphore;
  signal_info.value = 1;
  signal_info.stageMask = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT;
  signal_info.deviceIndex = 0;
  VkCommandBufferSubmitInfo command_buffer_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  command_buffer_info.commandBuffer = cmd;
  command_buffer_info.deviceMask = 0;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.waitSemaphoreInfoCount = 1;
  submit.pWaitSemaphoreInfos = &wait_info;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &command_buffer_info;
  submit.signalSemaphoreInfoCount = 1;
  submit.pSignalSemaphoreInfos = &signal_info;
  const VkQueue graphics_queue = gpu_->getGraphicsQueue();
  // The fence is signalled when this work completes, which releases the wait at the start of the
  // next frame.
  check_presentation_result(vkQueueSubmit2(graphics_queue, 1, &submit, frame.render_fence),
                     "vkQueueSubmit2(graphics_queue, 1, &submit, frame.render_fence)");

  VkPresentInfoKHR present_info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present_info.waitSemaphoreCount = 1;
  present_info.pWaitSemaphores = &render_semaphore;
  present_info.swapchainCount = 1;
  present_info.pSwapchains = &swapchain_->swapchain;
  present_info.pImageIndices = &swapchain_image_index_;
  // Out of date: the next frame makes the swapchain again. Suboptimal still presented.
  const VkResult presented = vkQueuePresentKHR(graphics_queue, &present_info);
  resize_requested_ = presented == VK_ERROR_OUT_OF_DATE_KHR;
  if (!resize_requested_ && presented != VK_SUBOPTIMAL_KHR) {
    check_presentation_result(presented, "vkQueuePresentKHR(graphics_queue, &present_info)");
  }
}

// Takes the swapchain image from undefined to transfer destination for the blit, to colour
// attachment for the overlay, and to the present layout at the end. Must run between begin and end
// of the command buffer, with swapchain_image_index_ set by the acquire.
void RenderEngine::record_frame(VkCommandBuffer cmd) {
  // Pending image uploads run in their own blocking submission first.
  resource_allocator_->task_queue().flush();
  record_full_barrier(cmd);

  // The lighting pass reads whatever structure the scene holds now.
  if (resources_.tlas) resources_.tlas->acceleration_structure = repository_->tlas;
  frame_graph_->execute(cmd);

  // "Scene Final" becomes the blit source, and its tracked state says so for the next frame's barriers.
  foundation::ImageInstance& scene_final = *scene_final_;
  // Starts from the tracked state, so it holds whichever pass used the image last.
  image_barrier(cmd, scene_final.image.image_handle,
                {scene_final.current_stage, scene_final.current_access, scene_final.current_layout}, kTransferSource);
  scene_final.current_layout = kTransferSource.layout;
  scene_final.current_access = kTransferSource.access;
  scene_final.current_stage = kTransferSource.stage;

  const SwapchainImage& target = swapchain_->images.at(swapchain_image_index_);
  // The old contents can be dropped because the blit covers the whole image.
  image_barrier(cmd, target.image, {kAcquireWaitStage, 0, VK_IMAGE_LAYOUT_UNDEFINED}, kTransferDestination);
  record_full_barrier(cmd);
  blit(cmd, scene_final.image.image_handle, scene_final.extent, target.image, swapchain_->extent);

  // Done even when no overlay follows, so that the last barrier can start from the same state
  // either way.
  image_barrier(cmd, target.image, kTransferDestination, kColourAttachment);
  record_full_barrier(cmd);

  if (overlay_wanted()) {
    ImDrawData* draw_data = ImGui::GetDrawData();
    // Each GUI frame's draw data is decoded once, however often it is drawn.
    if (encodes_srgb_on_write(swapchain_->overlay_format) && decoded_gui_frame_ != ImGui::GetFrameCount()) {
      // Decoding happens in place, and the same GUI frame may be drawn by several calls. Without
      // the frame count check the colours would darken each time: 128 becomes 55, then 10.
      decode_display_colours(*draw_data);
      decoded_gui_frame_ = ImGui::GetFrameCount();
    }
    overlay_.begin(cmd, swapchain_image_index_, swapchain_->extent);
    ImGui_ImplVulkan_RenderDrawData(draw_data, cmd);
    overlay_.end(cmd);
  }

  // The destination access is 0 because presentation is synchronised by the render semaphore, not
  // by this barrier's access mask.
  image_barrier(cmd, target.image, kColourAttachment,
                {VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, 0, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR});
}

bool RenderEngine::overlay_wanted() const {
  // Editor mode only, and only once the GUI has built a frame to draw.
  return repository_->free_camera_mode && editor_overlay_ && ImGui::GetCurrentContext() != nullptr &&
         ImGui::GetDrawData() != nullptr;
}

// Expects an idle device, since it does not wait itself. Returns at once when there is no GPU or
// device, for instance if init was never called.
void RenderEngine::cleanup() {
  const VkDevice device = gpu_ != nullptr ? gpu_->getDevice() : VK_NULL_HANDLE;
  if (device == VK_NULL_HANDLE) return;
  for (FrameData& frame : frames_) {
    // Destroying the pool also frees the command buffer allocated from it.
    if (frame.command_pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, frame.command_pool, nullptr);
    if (frame.render_fence != VK_NULL_HANDLE) vkDestroyFence(device, frame.render_fence, nullptr);
    if (frame.swapchain_semaphore != VK_NULL_HANDLE) vkDestroySemaphore(device, frame.swapchain_semaphore, nullptr);
    // Clears the handles, so a repeated call skips them.
    frame = FrameData{};
  }
  if (swapchain_) swapchain_->destroy();
  overlay_.destroy();
  if (frame_graph_) frame_graph_->cleanup();
  for (auto* sampler : {&post_process_sampler_nearest_, &post_process_sampler_linear_, &cube_map_sampler_}) {
    // Samplers that were never created are null and are passed over.
    if (*sampler) (*sampler)->destroy();
  }
}

}  // namespace velmora::graphics
