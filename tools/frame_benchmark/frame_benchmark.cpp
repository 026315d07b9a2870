// Prints, at 1300x900, the GPU time of every pass of the engine's frame
// (timestamp queries), the whole frame's GPU time, the CPU time of a frame
// outside its waits for the GPU, and the time of a plain full-screen copy
// compute pass as a yardstick, each also in copies, for the default scene and
// a shared textured model. Each scene runs in its own process (the engine owns
// SDL and the GUI context). Run from build/bin: velmora_frame_benchmark [scene] [frames]
#include <fmt/core.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application/engine/game_engine.hpp"
#include "foundation/engine_config.hpp"
#include "foundation/image_template.hpp"
#include "foundation/vk_check.hpp"
#include "graphics/passes/compute_pass_setup.hpp"
#include "graphics/passes/pipeline_pass.hpp"
#include "support/engine_sandbox.hpp"
#include "support/image_barrier.hpp"

namespace velmora {
namespace {

constexpr uint32_t kWidth = 1300;
constexpr uint32_t kHeight = 900;
constexpr uint32_t kMaxQueries = 64;
using Clock = std::chrono::steady_clock;

// Timestamps on the frame's command buffer: one when it begins, one around each
// pass (the frame graph labels every pass with its name), one when it ends.
//
// The software device writes a timestamp from every tile of the framebuffer it
// rendered to last, so after the 8192² shadow map each stamp would cost the
// map's 16384 tiles, milliseconds a stamp that a frame without stamps never
// spends. An empty rendering over one pixel right before each stamp leaves it
// one tile; a GPU writes a timestamp once whatever was drawn before it.
struct FrameTimestamps {
  static inline VkCommandBuffer frame_cmd = VK_NULL_HANDLE;
  static inline VkQueryPool pool = VK_NULL_HANDLE;
  static inline uint32_t next = 0;
  static inline std::vector<std::string> labels;  // what each query marks
  static inline PFN_vkBeginCommandBuffer begin_original = nullptr;
  static inline PFN_vkEndCommandBuffer end_original = nullptr;
  static inline PFN_vkCmdBeginDebugUtilsLabelEXT label_begin_original = nullptr;
  static inline PFN_vkCmdEndDebugUtilsLabelEXT label_end_original = nullptr;
  static inline PFN_vkWaitForFences wait_original = nullptr;
  static inline PFN_vkQueueWaitIdle queue_wait_original = nullptr;
  static inline PFN_vkQueuePresentKHR present_original = nullptr;
  static inline Clock::duration waited{};

  static void stamp(VkCommandBuffer cmd, std::string label) {
    if (next >= kMaxQueries) return;
    VkRenderingInfo one_pixel{VK_STRUCTURE_TYPE_RENDERING_INFO};
    one_pixel.renderArea = {{0, 0}, {1, 1}};
    one_pixel.layerCount = 1;  // no attachments: nothing is read or written
    vkCmdBeginRendering(cmd, &one_pixel);
    vkCmdEndRendering(cmd);
    vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, pool, next++);
    labels.push_back(std::move(label));
  }
  static VKAPI_ATTR VkResult VKAPI_CALL begin(VkCommandBuffer cmd, const VkCommandBufferBeginInfo* info) {
    const VkResult result = begin_original(cmd, info);
    if (cmd == frame_cmd) {
      next = 0;
      labels.clear();
      vkCmdResetQueryPool(cmd, pool, 0, kMaxQueries);
      stamp(cmd, "begin");
    }
    return result;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL end(VkCommandBuffer cmd) {
    if (cmd == frame_cmd) stamp(cmd, "end");
    return end_original(cmd);
  }
  static VKAPI_ATTR void VKAPI_CALL label_begin(VkCommandBuffer cmd, const VkDebugUtilsLabelEXT* label) {
    label_begin_original(cmd, label);
    if (cmd == frame_cmd) stamp(cmd, label->pLabelName);
  }
  static VKAPI_ATTR void VKAPI_CALL label_end(VkCommandBuffer cmd) {
    if (cmd == frame_cmd) stamp(cmd, "");
    label_end_original(cmd);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL wait(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 all,
                                             uint64_t timeout) {
    const auto start = Clock::now();
    const VkResult result = wait_original(device, count, fences, all, timeout);
    waited += Clock::now() - start;
    return result;
  }
  // On the software device presentation waits for the frame to finish before it copies it out.
  static VKAPI_ATTR VkResult VKAPI_CALL present(VkQueue queue, const VkPresentInfoKHR* info) {
    const auto start = Clock::now();
    const VkResult result = present_original(queue, info);
    waited += Clock::now() - start;
    return result;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL queue_wait(VkQueue queue) {
    const auto start = Clock::now();
    const VkResult result = queue_wait_original(queue);
    waited += Clock::now() - start;
    return result;
  }
};

// The yardstick: a full-screen copy between two images of the frame's size and format.
class CopyImagePass final : public graphics::PipelinePass {
 public:
  CopyImagePass(const std::shared_ptr<foundation::ImageInstance>& source,
                const std::shared_ptr<foundation::ImageInstance>& destination, foundation::IGpu* gpu)
      : PipelinePass("Copy Image Pass", gpu) {
    using foundation::ResourceUsage;
    graphics::PassBindings bindings;
    bindings
        .add_image_binding(0, 0, source, VK_NULL_HANDLE, ResourceUsage::Read, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                           VK_SHADER_STAGE_COMPUTE_BIT)
        .add_image_binding(0, 1, destination, VK_NULL_HANDLE, ResourceUsage::Write, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                           VK_SHADER_STAGE_COMPUTE_BIT);
    bindings_ = std::move(bindings);
    graphics::build_compute_pipeline(pass_pipeline_, bindings_, "copy_image.comp.spv");
  }
  void execute(VkCommandBuffer cmd) override {
    graphics::bind_compute_pass(cmd, pass_pipeline_);
    graphics::dispatch_per_pixel(cmd, graphics::output_image(bindings_, 0, 1));
  }
};

void to_general(VkCommandBuffer cmd, VkImage image) {
  testing::full_image_barrier(cmd, image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_GENERAL);
}

// The yardstick's images and pass; each measurement is one copy of the frame's size.
class CopyReference {
 public:
  CopyReference(GameEngine& engine, VkQueryPool pool, double period_ms)
      : engine_(engine),
        pool_(pool),
        period_ms_(period_ms),
        source_(image("Copy Source")),
        destination_(image("Copy Destination")),
        pass_(source_, destination_, &engine.gpu()) {}
  ~CopyReference() { pass_.cleanup(); }

  double measure_ms() {
    engine_.gpu().immediateSubmit([&](VkCommandBuffer cmd) {
      vkCmdResetQueryPool(cmd, pool_, 0, 2);
      to_general(cmd, source_->image.image_handle);
      to_general(cmd, destination_->image.image_handle);
      vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, pool_, 0);
      pass_.execute(cmd);
      vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, pool_, 1);
    });
    uint64_t ticks[2]{};
    foundation::vk_check(vkGetQueryPoolResults(engine_.gpu().getDevice(), pool_, 0, 2, sizeof(ticks), ticks,
                                               sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT),
                         "vkGetQueryPoolResults");
    return static_cast<double>(ticks[1] - ticks[0]) * period_ms_;
  }

 private:
  std::shared_ptr<foundation::ImageInstance> image(const char* name) {
    foundation::ImageTemplate image_template(name);
    image_template.set_image_size(kWidth, kHeight, 0);
    return engine_.resource_allocator()->create_image(std::move(image_template));
  }

  GameEngine& engine_;
  VkQueryPool pool_;
  double period_ms_;
  std::shared_ptr<foundation::ImageInstance> source_;
  std::shared_ptr<foundation::ImageInstance> destination_;
  CopyImagePass pass_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

int run_scene(const std::string& scene, int frames) {
  testing::EngineSandbox sandbox;
  sandbox.write_config(fmt::format(R"({{"initialScene": "{}", "windowedWidth": {}, "windowedHeight": {}}})", scene,
                                   kWidth, kHeight));
  GameEngine engine;
  engine.init();
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

  const VkDevice device = engine.gpu().getDevice();
  VkQueryPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  pool_info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  pool_info.queryCount = kMaxQueries;
  foundation::vk_check(vkCreateQueryPool(device, &pool_info, nullptr, &FrameTimestamps::pool), "vkCreateQueryPool");
  const double period_ms = double(engine.gpu().getPhysicalDeviceProperties().limits.timestampPeriod) * 1e-6;

  FrameTimestamps::frame_cmd = engine.render_engine()->frame().main_command_buffer;
  FrameTimestamps::begin_original = std::exchange(vkBeginCommandBuffer, &FrameTimestamps::begin);
  FrameTimestamps::end_original = std::exchange(vkEndCommandBuffer, &FrameTimestamps::end);
  FrameTimestamps::label_begin_original = std::exchange(vkCmdBeginDebugUtilsLabelEXT, &FrameTimestamps::label_begin);
  FrameTimestamps::label_end_original = std::exchange(vkCmdEndDebugUtilsLabelEXT, &FrameTimestamps::label_end);
  FrameTimestamps::wait_original = std::exchange(vkWaitForFences, &FrameTimestamps::wait);
  FrameTimestamps::queue_wait_original = std::exchange(vkQueueWaitIdle, &FrameTimestamps::queue_wait);
  FrameTimestamps::present_original = std::exchange(vkQueuePresentKHR, &FrameTimestamps::present);

  // The machine is shared: a copy after every frame, and medians, keep each
  // ratio to the copy within one stretch of the machine's load.
  auto copy = std::make_unique<CopyReference>(engine, FrameTimestamps::pool, period_ms);
  constexpr int kWarmUp = 10;  // the first frames compile pipelines and touch the shadow map
  std::map<std::string, std::vector<double>> pass_ms;
  std::vector<std::string> pass_order;
  std::vector<double> frame_ms;
  std::vector<double> outside_ms;  // the frame less its passes, frame by frame
  std::vector<double> copy_ms;
  double cpu_ms = 0.0;
  double wait_ms = 0.0;
  for (int i = 0; i < kWarmUp + frames; ++i) {
    FrameTimestamps::waited = {};
    const auto start = Clock::now();
    engine.run_iteration();
    const auto wall = Clock::now() - start;
    // This frame's results; the next iteration's fence wait would have covered it too.
    vkDeviceWaitIdle(device);
    if (i < kWarmUp) continue;
    cpu_ms += std::chrono::duration<double, std::milli>(wall - FrameTimestamps::waited).count();
    wait_ms += std::chrono::duration<double, std::milli>(FrameTimestamps::waited).count();
    const uint32_t count = FrameTimestamps::next;
    std::vector<uint64_t> ticks(count);
    foundation::vk_check(vkGetQueryPoolResults(device, FrameTimestamps::pool, 0, count, count * sizeof(uint64_t),
                                               ticks.data(), sizeof(uint64_t),
                                               VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT),
                         "vkGetQueryPoolResults");
    frame_ms.push_back(static_cast<double>(ticks[count - 1] - ticks[0]) * period_ms);
    double inside = 0.0;
    for (uint32_t q = 1; q + 1 < count; q += 2) {
      const std::string& name = FrameTimestamps::labels[q];
      if (!pass_ms.contains(name)) pass_order.push_back(name);
      pass_ms[name].push_back(static_cast<double>(ticks[q + 1] - ticks[q]) * period_ms);
      inside += pass_ms[name].back();
    }
    outside_ms.push_back(frame_ms.back() - inside);
    copy_ms.push_back(copy->measure_ms());
  }
  copy.reset();  // its images and pass go before the device

  vkBeginCommandBuffer = FrameTimestamps::begin_original;
  vkEndCommandBuffer = FrameTimestamps::end_original;
  vkCmdBeginDebugUtilsLabelEXT = FrameTimestamps::label_begin_original;
  vkCmdEndDebugUtilsLabelEXT = FrameTimestamps::label_end_original;
  vkWaitForFences = FrameTimestamps::wait_original;
  vkQueueWaitIdle = FrameTimestamps::queue_wait_original;
  vkQueuePresentKHR = FrameTimestamps::present_original;
  const double copy_median = median(copy_ms);
  const auto row = [&](const std::string& name, double ms) {
    fmt::print("{:<42} {:9.3f} {:8.2f}\n", name, ms, ms / copy_median);
  };
  fmt::print("\n== {} at {}x{}, median of {} frames (ms, copies)\n", scene.empty() ? "default scene" : scene, kWidth,
             kHeight, frames);
  double passes_total = 0.0;
  for (const auto& name : pass_order) {
    const double ms = median(pass_ms[name]);
    row(name, ms);
    passes_total += ms;
  }
  row("sum of the passes", passes_total);
  row("outside the passes", median(outside_ms));
  row("whole frame on the GPU", median(frame_ms));
  fmt::print("{:<42} {:9.3f}\n", "CPU per frame outside GPU waits (mean)", cpu_ms / frames);
  fmt::print("{:<42} {:9.3f}\n", "  (waits: fences, queue idle, presentation)", wait_ms / frames);
  row("reference: full-screen copy pass", copy_median);

  vkDeviceWaitIdle(device);
  vkDestroyQueryPool(device, FrameTimestamps::pool, nullptr);
  engine.cleanup();
  return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2) return velmora::run_scene(argv[1] == std::string("-") ? "" : argv[1], argc >= 3 ? std::atoi(argv[2]) : 30);
  // Each scene in its own process: "-" is the default scene (no initial scene).
  const std::string self = argv[0];
  const std::string model = std::string(VELMORA_SHARED_DIR) + "/gltf/models/Duck/glTF-Binary/Duck.glb";
  int failed = 0;
  for (const std::string& scene : {std::string("-"), model}) {
    failed |= std::system((self + " '" + scene + "' 30 | grep -v -e '^Compiling' -e '^created' -e '^Loading'").c_str());
  }
  return failed == 0 ? 0 : 1;
}
