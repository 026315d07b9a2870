// The editor GUI's set-up on the device, its frame and its shutdown.
#include "application/gui/gui.hpp"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <iterator>
#include <optional>
#include <type_traits>

#include "application/gui/file_dialog.hpp"
#include "application/gui/transform_gizmo.hpp"
#include "application/window/window.hpp"
#include "foundation/i_gpu.hpp"
#include "foundation/repository.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/gpu/overlay_render_pass.hpp"

namespace velmora::application {

namespace {

// The Vulkan back end resolves every entry point by name through this.
PFN_vkVoidFunction imgui_vulkan_loader(const char* function_name, void* user_data) {
  return vkGetInstanceProcAddr(static_cast<VkInstance>(user_data), function_name);
}

constexpr float kMenuBarHeight = 18.0f;
constexpr float kSceneGraphWidth = 300.0f;

// Hides the mouse and keyboard from one whole ImGui frame (widgets and the
// gizmo read the IO state after NewFrame too) and hands the back ends' state
// back afterwards, so that the next frame shown sees input as it stands.
class MutedInput {
 public:
  MutedInput() : io_(ImGui::GetIO()), mouse_pos_(io_.MousePos) {
    std::copy(std::begin(io_.MouseDown), std::end(io_.MouseDown), std::begin(mouse_down_));
    std::copy(std::begin(io_.KeysDown), std::end(io_.KeysDown), std::begin(keys_down_));
    modifiers_ = {io_.KeyCtrl, io_.KeyShift, io_.KeyAlt, io_.KeySuper};
    io_.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    std::fill(std::begin(io_.MouseDown), std::end(io_.MouseDown), false);
    std::fill(std::begin(io_.KeysDown), std::end(io_.KeysDown), false);
    io_.KeyCtrl = io_.KeyShift = io_.KeyAlt = io_.KeySuper = false;
    // Wheel and typed characters are this frame's only: dropped, not kept.
    io_.MouseWheel = io_.MouseWheelH = 0.0f;
    io_.InputQueueCharacters.resize(0);
  }
  ~MutedInput() {
    io_.MousePos = mouse_pos_;
    std::copy(std::begin(mouse_down_), std::end(mouse_down_), std::begin(io_.MouseDown));
    std::copy(std::begin(keys_down_), std::end(keys_down_), std::begin(io_.KeysDown));
    io_.KeyCtrl = modifiers_[0];
    io_.KeyShift = modifiers_[1];
    io_.KeyAlt = modifiers_[2];
    io_.KeySuper = modifiers_[3];
  }
  MutedInput(const MutedInput&) = delete;
  MutedInput& operator=(const MutedInput&) = delete;

 private:
  ImGuiIO& io_;
  ImVec2 mouse_pos_;
  bool mouse_down_[std::extent_v<decltype(ImGuiIO::MouseDown)>] = {};
  bool keys_down_[std::extent_v<decltype(ImGuiIO::KeysDown)>] = {};
  std::array<bool, 4> modifiers_{};
};

}  // namespace

Gui::Gui() : gizmo_(std::make_unique<TransformGizmo>()), file_dialog_(std::make_unique<FileDialog>()) {}

Gui::~Gui() = default;

void Gui::init(foundation::IGpu* gpu, Window* window, VkFormat format, foundation::Repository* repository,
               const GuiCapabilities& gui_capabilities) {
  gpu_ = gpu;
  window_ = window;
  repository_ = repository;
  gui_capabilities_ = gui_capabilities;

  // One pool size per descriptor type from sampler to input attachment.
  std::array<VkDescriptorPoolSize, 11> pool_sizes{};
  for (uint32_t type = VK_DESCRIPTOR_TYPE_SAMPLER; type <= VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT; ++type) {
    pool_sizes[type] = VkDescriptorPoolSize{static_cast<VkDescriptorType>(type), 128};
  }
  const VkDescriptorPoolCreateInfo pool_info{
      .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
      .pNext = nullptr,
      .flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT,
      .maxSets = 100,
      .poolSizeCount = static_cast<uint32_t>(pool_sizes.size()),
      .pPoolSizes = pool_sizes.data(),
  };
  foundation::vk_check(vkCreateDescriptorPool(gpu_->getDevice(), &pool_info, nullptr, &imguiPool_),
                       "vkCreateDescriptorPool(gpu_->getDevice(), &pool_info, nullptr, &imguiPool_)");
  gpu_->setDebugName("ImGui Descriptor Pool", VK_OBJECT_TYPE_DESCRIPTOR_POOL,
                     reinterpret_cast<uint64_t>(imguiPool_));

  ImGui::CreateContext();
  ImGui_ImplSDL2_InitForVulkan(window_->handle);

  ImGui_ImplVulkan_LoadFunctions(imgui_vulkan_loader, gpu_->getInstance());
  // This version of the back end draws only inside a render pass; the render
  // engine records the overlay in a pass compatible with this one.
  imgui_render_pass_ = graphics::create_overlay_render_pass(gpu_->getDevice(), format);
  ImGui_ImplVulkan_InitInfo init_info{};
  init_info.Instance = gpu_->getInstance();
  init_info.PhysicalDevice = gpu_->getPhysicalDevice();
  init_info.Device = gpu_->getDevice();
  init_info.QueueFamily = gpu_->getGraphicsQueueFamily();
  init_info.Queue = gpu_->getGraphicsQueue();
  init_info.PipelineCache = VK_NULL_HANDLE;
  init_info.DescriptorPool = imguiPool_;
  init_info.Subpass = 0;
  init_info.MinImageCount = 3;
  init_info.ImageCount = 3;
  init_info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
  init_info.Allocator = nullptr;
  init_info.CheckVkResultFn = nullptr;
  ImGui_ImplVulkan_Init(&init_info, imgui_render_pass_);

  gpu_->immediateSubmit([](VkCommandBuffer cmd) { ImGui_ImplVulkan_CreateFontsTexture(cmd); });
  ImGui_ImplVulkan_DestroyFontUploadObjects();
}

void Gui::draw() {
  ImGui_ImplVulkan_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  build_frame();
}

void Gui::build_frame() {
  // Outside editor mode nothing is shown, so no widget, menu or gizmo may act:
  // the frame is built (windows keep their state) on muted input, and a widget
  // still held from editor mode is let go.
  const bool editing = repository_->free_camera_mode;
  std::optional<MutedInput> muted;
  if (!editing) muted.emplace();
  ImGui::NewFrame();
  if (!editing) ImGui::ClearActiveID();
  if (show_guizmo_) draw_gizmo();
  draw_menu_bar();
  if (show_scene_graph_) draw_scene_graph_window();

  if (show_light_editor_) draw_lights_window();
  if (show_camera_editor_) draw_cameras_window();
  if (show_light_adaptation_) draw_light_adaptation_window();
  if (show_sky_) draw_sky_window();
  if (show_grid_) draw_grid_window();
  if (show_shading_) draw_shading_window();
  if (show_hdr_) draw_hdr_window();

  if (show_help_) draw_help_window();
  draw_file_dialog();
  ImGui::Render();
}

void Gui::draw_scene_graph_window() {
  // Pinned to the right edge, below the menu bar.
  const float width = static_cast<float>(window_->width);
  const float height = static_cast<float>(window_->height);
  ImGui::SetNextWindowPos(ImVec2(width - kSceneGraphWidth, kMenuBarHeight));
  ImGui::SetNextWindowSize(ImVec2(kSceneGraphWidth, height - kMenuBarHeight));
  if (ImGui::Begin("Scene Graph", nullptr, 0)) {
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const float tree_height = 0.4f * available.y;
    ImGui::BeginChild("HierarchyTree", ImVec2(0.0f, tree_height), true);
    if (selected_node_ == foundation::no_entity) selected_node_ = 0;
    draw_scene_node(0);
    ImGui::EndChild();
    ImGui::Separator();
    ImGui::BeginChild("SelectedNodeDetails", ImVec2(0.0f, available.y - tree_height), false);
    if (selected_node_ != foundation::no_entity) draw_selected_node_details();
    ImGui::EndChild();
  }
  ImGui::End();
}

void Gui::draw_help_window() {
  if (ImGui::Begin("Help - Controls", &show_help_, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Text("Overall Control Scheme");
    ImGui::Separator();
    ImGui::Text("Global Controls:");
    ImGui::BulletText("F1 - Lock mouse to window");
    ImGui::BulletText("F2 - Unlock mouse");
    ImGui::BulletText("F3 - Toggle Free Camera/Animation Camera");
    ImGui::Spacing();
    ImGui::Text("Free Camera Controls:");
    ImGui::BulletText("W/A/S/D - Move Camera");
    ImGui::BulletText("LSHIFT - Move Down");
    ImGui::BulletText("SPACE - Move Up");
    ImGui::BulletText("LCTRL - Increase Speed");
    ImGui::BulletText("LALT - Decrease Speed");
    ImGui::BulletText("Right Mouse Button + Drag - Rotate View");
  }
  ImGui::End();
}

void Gui::cleanup() {
  if (gpu_ == nullptr) return;  // never initialised
  ImGui_ImplVulkan_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();  // writes "imgui.ini"
  if (imguiPool_ != VK_NULL_HANDLE) {
    vkDestroyDescriptorPool(gpu_->getDevice(), imguiPool_, nullptr);
    imguiPool_ = VK_NULL_HANDLE;
  }
  if (imgui_render_pass_ != VK_NULL_HANDLE) {
    vkDestroyRenderPass(gpu_->getDevice(), imgui_render_pass_, nullptr);
    imgui_render_pass_ = VK_NULL_HANDLE;
  }
}

}  // namespace velmora::application
