#pragma once

namespace velmora::testing {

// Replaces one of volk's Vulkan function pointers for the life of the hook, so
// that a test can see (or fake) the calls the engine makes. The replacement is
// a plain function; original() is the function it replaced.
template <typename Function>
class ScopedVulkanHook {
 public:
  ScopedVulkanHook(Function& slot, Function replacement) : slot_(slot), original_(slot) { slot_ = replacement; }
  ~ScopedVulkanHook() { slot_ = original_; }
  ScopedVulkanHook(const ScopedVulkanHook&) = delete;
  ScopedVulkanHook& operator=(const ScopedVulkanHook&) = delete;

  Function original() const { return original_; }

 private:
  Function& slot_;
  Function original_;
};

}  // namespace velmora::testing
