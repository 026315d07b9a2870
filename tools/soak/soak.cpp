// Soak run: the engine's frame loop for many frames over a shared textured model,
// validation on, editor mode switched now and then. Prints the frames run, the
// validation messages, resident memory after warm-up and at the end, device
// memory blocks alive, and the Vulkan objects the validation layers still find
// alive when the device and instance are destroyed.
//
//   velmora_soak [--frames N] [--warmup N] [--toggle-every N] [--model PATH]
//                [--width W] [--height H] [--ray-tracing 0|1]
//
// Run from build/bin under a display (xvfb-run -a), with SDL_AUDIODRIVER=dummy.
#include <SDL.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application/engine/game_engine.hpp"
#include "foundation/engine_config.hpp"
#include "support/engine_sandbox.hpp"
#include "support/validation_recorder.hpp"
#include "support/vulkan_hook.hpp"

namespace {

namespace fs = std::filesystem;

// The defaults hold for each option not given on the command line.
struct Options {
  uint64_t frames = 2000;
  uint64_t warmup = 100;
  uint64_t toggle_every = 150;  // F3 presses, so both modes get long stretches
  fs::path model = fs::path(VELMORA_SHARED_DIR) / "gltf/models/Avocado/glTF/Avocado.gltf";
  uint32_t width = 480;
  uint32_t height = 270;
  bool ray_tracing = true;
};

// Reads the arguments as key and value pairs, so `i` moves by two and the loop needs a value after
// each key. A repeated key keeps its last value. Text that is not a number reads as 0, which for
// --toggle-every means no switching.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--frames") {
      options.frames = std::strtoull(value, nullptr, 10);
    } else if (key == "--warmup") {
      options.warmup = std::strtoull(value, nullptr, 10);
    } else if (key == "--toggle-every") {
      options.toggle_every = std::strtoull(value, nullptr, 10);
    } else if (key == "--model") {
      // Made absolute at once, so the path written into the configuration does not depend on the
      // working directory later on.
      options.model = fs::absolute(value);
    } else if (key == "--width") {
      options.width = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (key == "--height") {
      options.height = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (key == "--ray-tracing") {
      // Any value other than exactly "0" turns ray tracing on.
      options.ray_tracing = std::strcmp(value, "0") != 0;
    } else {
      fmt::print(stderr, "unknown option {}\n", key);
      // Status 2 stands for a run that could not start, as with a missing model in main; status 1
      // is kept for a soak that found something.
      std::exit(2);
    }
  }
  return options;
}

// Resident set size of this process, in KiB.
uint64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The offset 6 skips "VmRSS:"; strtoull then passes over the blanks and stops at the unit, so
    // "VmRSS:   204800 kB" gives 204800. If no such line is found the result is 0.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Device-memory blocks alive: the allocator makes one per resource, so a leak
// of buffers or images shows here. Counted through volk's function pointers.
int64_t g_memory_blocks = 0;
VKAPI_ATTR VkResult VKAPI_CALL counting_allocate(VkDevice, const VkMemoryAllocateInfo*, const VkAllocationCallbacks*,
                                                 VkDeviceMemory*);
VKAPI_ATTR void VKAPI_CALL counting_free(VkDevice, VkDeviceMemory, const VkAllocationCallbacks*);
// The functions that were in place before the hooks. The counting versions forward to these, so
// both must be set before the hooks go in; read afterwards, they would point at the counting
// versions, which would call themselves.
PFN_vkAllocateMemory g_allocate = nullptr;
PFN_vkFreeMemory g_free = nullptr;

VKAPI_ATTR VkResult VKAPI_CALL counting_allocate(VkDevice device, const VkMemoryAllocateInfo* info,
                                                 const VkAllocationCallbacks* callbacks, VkDeviceMemory* memory) {
  const VkResult result = g_allocate(device, info, callbacks, memory);
  // A failed allocation makes no block, so only a success counts.
  if (result == VK_SUCCESS) ++g_memory_blocks;
  return result;
}
VKAPI_ATTR void VKAPI_CALL counting_free(VkDevice device, VkDeviceMemory memory,
                                         const VkAllocationCallbacks* callbacks) {
  // Vulkan allows freeing a null handle, which releases nothing and must not lower the count.
  if (memory != VK_NULL_HANDLE) --g_memory_blocks;
  g_free(device, memory, callbacks);
}

// Queues a full key press, down then up, for the engine to meet in its event handling. SDL copies
// the event into its queue, so the local variable may go out of scope.
void press_f3() {
  for (const uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = SDL_SCANCODE_F3;
    event.key.keysym.sym = SDLK_F3;
    SDL_PushEvent(&event);
  }
}

// Messages the object tracker gives for objects still alive at destruction.
bool reports_live_object(const std::string& message) {
  // Two wordings are matched by substring, because the rest of a message varies with the object.
  return message.find("has not been destroyed") != std::string::npos ||
         message.find("not destroyed prior to") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (!fs::is_regular_file(options.model)) {
    fmt::print(stderr, "no model at {}\n", options.model.string());
    return 2;
  }

  velmora::testing::EngineSandbox sandbox;
  // The settings are in place before the engine is created and initialised. Doubled braces are
  // fmt's escape for literal ones, so the outer pair becomes the JSON object.
  sandbox.write_config(fmt::format(
      R"({{"windowedWidth": {}, "windowedHeight": {}, "useValidationLayers": true, "enableVulkanRayTracing": {},
          "initialScene": "{}"}})",
      options.width, options.height, options.ray_tracing ? "true" : "false", options.model.string()));

  // Declared before the engine and therefore destroyed after it, so the sink outlives whatever
  // still reports to it.
  velmora::testing::ValidationRecorder validation;
  velmora::GameEngine engine;
  // Set before init, so messages from start-up are recorded and count among those of the run.
  engine.gpu().set_debug_message_sink(&validation);
  engine.init();
  // Taken after init, when volk's pointers have been loaded, and before the hooks replace them.
  g_allocate = vkAllocateMemory;
  g_free = vkFreeMemory;
  // Counted from here on: what the run itself adds and releases.
  velmora::testing::ScopedVulkanHook allocate_hook(vkAllocateMemory, &counting_allocate);
  // Blocks made during init were not counted, but freeing them later is. The count can thus fall
  // below zero, which is why it is signed and printed with its sign.
  velmora::testing::ScopedVulkanHook free_hook(vkFreeMemory, &counting_free);

  uint64_t resident_after_warmup = 0;
  int64_t blocks_after_warmup = 0;
  std::size_t messages_after_warmup = 0;
  uint64_t editor_switches = 0;
  const uint64_t start = SDL_GetTicks64();
  uint64_t warm_ticks = start;
  // Frames count from 1, and a quit request ends the run early.
  for (uint64_t frame = 1; frame <= options.frames && !engine.quit_requested(); ++frame) {
    // Testing for zero first avoids a remainder by zero. With the defaults the key is pressed at
    // frames 150, 300 and so on up to 1950, 13 times in 2000 frames. The press is queued before
    // the iteration so that this frame can already see it.
    if (options.toggle_every != 0 && frame % options.toggle_every == 0) {
      press_f3();
      ++editor_switches;
    }
    engine.run_iteration();
    // Taken once, after the warm-up's last frame has run. If that frame is never reached, or
    // warmup is 0, the figures keep their starting values.
    if (frame == options.warmup) {
      resident_after_warmup = resident_kib();
      blocks_after_warmup = g_memory_blocks;
      messages_after_warmup = validation.messages().size();
      warm_ticks = SDL_GetTicks64();
    }
    if (frame % 250 == 0) {
      fmt::print(stderr, "frame {}: resident {} KiB, memory blocks {:+}, validation messages {}\n", frame,
                 resident_kib(), g_memory_blocks, validation.messages().size());
    }
  }
  // The closing figures are read before cleanup, which would otherwise release the very memory
  // they are meant to show.
  const uint64_t frames = engine.frame_number();
  const uint64_t end_ticks = SDL_GetTicks64();
  const uint64_t resident_at_end = resident_kib();
  const int64_t blocks_at_end = g_memory_blocks;
  // Also serves as a dividing index: messages below it came before shutdown, those from it onwards
  // came during cleanup.
  const std::size_t run_messages = validation.messages().size();

  // Called explicitly while the recorder is alive, so that what the layers say at destruction can
  // be read below.
  engine.cleanup();
  std::size_t live_objects = 0;
  std::vector<std::string> messages = validation.messages();
  // Only shutdown messages are searched; each match adds 1, as the bool converts to a number.
  for (std::size_t i = run_messages; i < messages.size(); ++i) live_objects += reports_live_object(messages[i]);

  const double warm_seconds = static_cast<double>(end_ticks - warm_ticks) / 1000.0;
  fmt::print("soak: {} frames of {} x {} over {}\n", frames, options.width, options.height,
             options.model.filename().string());
  fmt::print("soak: editor mode switched {} times, ray tracing {}\n", editor_switches,
             options.ray_tracing ? "on" : "off");
  // The average leaves the warm-up out: 19 s over 2000 - 100 = 1900 frames gives 10.0 ms. The
  // comparison guards the unsigned subtraction and the division when the run ended within the
  // warm-up.
  fmt::print("soak: {:.1f} s in all, {:.1f} ms a frame after warm-up\n",
             static_cast<double>(end_ticks - start) / 1000.0,
             frames > options.warmup ? warm_seconds * 1000.0 / static_cast<double>(frames - options.warmup) : 0.0);
  fmt::print("soak: validation messages: {} during the run ({} after warm-up), {} at shutdown\n", run_messages,
             run_messages - messages_after_warmup, messages.size() - run_messages);
  // Both values become signed before subtracting, so a shrinking process shows a negative change:
  // 299000 after 300000 KiB prints -1000.
  fmt::print("soak: resident memory: {} KiB after {} warm-up frames, {} KiB at the end ({:+} KiB)\n",
             resident_after_warmup, options.warmup, resident_at_end,
             static_cast<int64_t>(resident_at_end) - static_cast<int64_t>(resident_after_warmup));
  fmt::print("soak: device memory blocks made and not freed since start-up: {:+} after warm-up, {:+} at the end\n",
             blocks_after_warmup, blocks_at_end);
  fmt::print("soak: Vulkan objects alive when the device and instance were destroyed: {}\n", live_objects);
  for (const std::string& message : messages) fmt::print("validation: {}\n", message);
  // Passes only if no validation message came at all, in the run or at shutdown. Memory growth and
  // block counts are printed for the reader and do not affect the status.
  return run_messages == 0 && live_objects == 0 && messages.size() == run_messages ? 0 : 1;
}
