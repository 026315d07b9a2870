/*
 * Tests creating, recording and destroying a swapchain, and the choices of format, present mode,
 * extent and image count behind it. The fixture tests work on the device and surface of
 * GpuFixture. Many of them put a hook over a Vulkan entry point, which logs or filters what passes
 * through and then calls the function it replaced. Such hooks are plain function pointers with no
 * context argument, so they share state with the tests through globals and static members. A test
 * therefore installs the hook, stores the original, sets any filter and only then creates the
 * swapchain. The SwapchainChoices tests need no device and pass made-up surface reports straight
 * to the choosing functions.
 */
#include "graphics/render/swapchain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "graphics/gpu/resource_allocator.hpp"
#include "graphics/gpu/swapchain_builder.hpp"
#include "graphics/render/swapchain_overlay.hpp"
#include "support/gpu_fixture.hpp"
#include "support/image_barrier.hpp"
#include "support/read_back.hpp"
#include "support/recording_gpu.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora::graphics {
namespace {

using bootstrap::choose_extent;
using bootstrap::choose_image_count;
using bootstrap::choose_present_mode;
using bootstrap::choose_surface_format;

// What the last swapchain creation asked for.
VkSwapchainCreateInfoKHR g_last_create_info{};
// What record_create answers. Any value but VK_SUCCESS makes it return that value without calling
// the original function.
VkResult g_create_result = VK_SUCCESS;

// The function that record_create passes the call on to. A test sets it right after installing the
// hook, because record_create calls it without a null check.
PFN_vkCreateSwapchainKHR g_original_create = nullptr;

// Stands in for vkCreateSwapchainKHR while a hook is installed. It notes the request first, so a
// creation that is made to fail is recorded too, and on such a failure it leaves the swapchain
// handle unwritten.
VKAPI_ATTR VkResult VKAPI_CALL record_create(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                             const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain) {
  // This copies the structure but not what its pointers lead to. Arrays and the pNext chain belong
  // to the caller and may be gone once the call returns, so read only plain values from the copy.
  g_last_create_info = *info;
  if (g_create_result != VK_SUCCESS) return g_create_result;
  return g_original_create(device, info, allocator, swapchain);
}

// Asks Vulkan itself for the images, as an independent list to compare the swapchain's records
// with. The first call gets the count, and the second fills a vector of that size.
std::vector<VkImage> images_of(VkDevice device, VkSwapchainKHR swapchain) {
  uint32_t count = 0;
  vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
  std::vector<VkImage> images(count);
  vkGetSwapchainImagesKHR(device, swapchain, &count, images.data());
  return images;
}

// Gives a test a swapchain that has its device set but is not yet created, so the test can install
// its hooks before calling create.
class SwapchainTest : public testing::GpuFixture {
 protected:
  void SetUp() override {
    testing::GpuFixture::SetUp();
    swapchain_.gpu_ = &recording_;
    // These globals outlive a test, so they are reset here. Otherwise the failure set by
    // AFailedBuildThrowsWithTheReason would make creations fail in later tests that use
    // record_create.
    g_create_result = VK_SUCCESS;
    g_last_create_info = {};
  }
  // Some tests end with a swapchain they have destroyed themselves, or with one whose creation
  // failed, so destroy has to accept both states.
  void release() override { swapchain_.destroy(); }

  // Lists the present modes of the surface with the same count-then-fill pair of calls as
  // images_of.
  std::vector<VkPresentModeKHR> offered_modes() {
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu_.getPhysicalDevice(), gpu_.getSurface(), &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu_.getPhysicalDevice(), gpu_.getSurface(), &count, modes.data());
    return modes;
  }

  // Keep this above swapchain_, which holds a pointer to it. Members are destroyed in reverse
  // order, so the recorder outlives the swapchain.
  testing::RecordingGpu recording_{gpu_};
  Swapchain swapchain_;
};

// Runs a test once for each vsync setting. The parameter goes into the engine configuration, not
// into the swapchain directly, so the path from the setting to the present mode is tested as well.
class SwapchainVsyncTest : public SwapchainTest, public ::testing::WithParamInterface<bool> {
 protected:
  void configure(foundation::EngineConfig& config) override { config.useVsync = GetParam(); }
};

TEST_P(SwapchainVsyncTest, PresentModeFollowsVsyncAndImagesTakeTheBlit) {
  // The hook must be in place before create, and the original must be stored before the hook is
  // first called.
  testing::ScopedVulkanHook<PFN_vkCreateSwapchainKHR> hook(vkCreateSwapchainKHR, &record_create);
  g_original_create = hook.original();
  swapchain_.create(window_.width, window_.height);

  const auto modes = offered_modes();
  // If the surface lacked IMMEDIATE, the choice would fall back to FIFO and the run without vsync
  // would fail below with a misleading mismatch. Stopping here names the real cause.
  ASSERT_NE(std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR), modes.end())
      << "the surface should offer IMMEDIATE";
  EXPECT_EQ(g_last_create_info.presentMode, GetParam() ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR);
  EXPECT_EQ(g_last_create_info.imageFormat, VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(g_last_create_info.imageColorSpace, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
  // The transfer destination bit lets a blit write to the images, and the colour attachment bit
  // lets a render pass draw on them.
  EXPECT_EQ(g_last_create_info.imageUsage, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  EXPECT_EQ(g_last_create_info.oldSwapchain, VK_NULL_HANDLE);

  VkSurfaceCapabilitiesKHR capabilities{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_.getPhysicalDevice(), gpu_.getSurface(), &capabilities);
  // The request is for two images unless the surface needs more: a minimum of 1 gives 2, and a
  // minimum of 3 gives 3.
  EXPECT_EQ(g_last_create_info.minImageCount, std::max(2u, capabilities.minImageCount));
}

// Names the two runs On and Off in the test output instead of numbering them.
INSTANTIATE_TEST_SUITE_P(Vsync, SwapchainVsyncTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "On" : "Off"; });

TEST_F(SwapchainTest, RecordsEveryImageWithANamedViewInSwapchainOrder) {
  swapchain_.create(window_.width, window_.height);

  EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_SWAPCHAIN_KHR, swapchain_.swapchain), "Swapchain");
  EXPECT_EQ(swapchain_.image_format, VK_FORMAT_B8G8R8A8_UNORM);
  VkSurfaceCapabilitiesKHR capabilities{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_.getPhysicalDevice(), gpu_.getSurface(), &capabilities);
  // This holds only for a surface that dictates its size. One that leaves the size open reports
  // the largest 32-bit value here, and the swapchain would take the window's size instead.
  EXPECT_EQ(swapchain_.extent.width, capabilities.currentExtent.width);
  EXPECT_EQ(swapchain_.extent.height, capabilities.currentExtent.height);

  const auto images = images_of(gpu_.getDevice(), swapchain_.swapchain);
  ASSERT_GE(images.size(), 2u);
  ASSERT_EQ(swapchain_.images.size(), images.size());
  // The order matters because vkAcquireNextImageKHR returns an index into Vulkan's own list, and
  // that index is then used on the records. A record in the wrong place would lead to drawing on
  // another image.
  for (size_t i = 0; i < images.size(); ++i) {
    const SwapchainImage& record = swapchain_.images[i];
    EXPECT_EQ(record.image, images[i]);
    EXPECT_EQ(record.format, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(record.extent.width, swapchain_.extent.width);
    EXPECT_EQ(record.extent.height, swapchain_.extent.height);
    // Asserted, not just expected, because looking up the name of a null view below would say
    // nothing useful.
    ASSERT_NE(record.image_view, VK_NULL_HANDLE);
    EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_IMAGE_VIEW, record.image_view),
              "Swapchain Image View " + std::to_string(i));
  }
}

TEST_F(SwapchainTest, DestroyAndCreateLeavesExactlyTheNewImages) {
  swapchain_.create(window_.width, window_.height);
  const size_t first_count = swapchain_.images.size();
  swapchain_.destroy();
  EXPECT_EQ(swapchain_.swapchain, VK_NULL_HANDLE);
  EXPECT_TRUE(swapchain_.images.empty());

  swapchain_.create(window_.width, window_.height);
  const auto images = images_of(gpu_.getDevice(), swapchain_.swapchain);
  ASSERT_EQ(swapchain_.images.size(), images.size());
  // Catches records that survive destroy. If they were kept, a swapchain of 3 images would show 6
  // after the second create.
  EXPECT_EQ(swapchain_.images.size(), first_count);
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(swapchain_.images[i].image, images[i]);
    EXPECT_NE(swapchain_.images[i].image_view, VK_NULL_HANDLE);
  }
}

TEST_F(SwapchainTest, AFailedBuildThrowsWithTheReason) {
  testing::ScopedVulkanHook<PFN_vkCreateSwapchainKHR> hook(vkCreateSwapchainKHR, &record_create);
  g_original_create = hook.original();
  // record_create now returns this error before reaching the original, so the failure does not
  // depend on the device.
  g_create_result = VK_ERROR_INITIALIZATION_FAILED;
  try {
    swapchain_.create(window_.width, window_.height);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& error) {
    // The text is a fixed prefix followed by the builder's own message, so both parts are checked
    // in one comparison.
    EXPECT_STREQ(error.what(), "Failed to create swapchain: failed_create_swapchain");
  }
  EXPECT_TRUE(swapchain_.images.empty());

  // Uses the builder directly, without a surface. Creation is still set to fail at this point, so
  // the different message shows that the missing surface is reported in its own right.
  auto built = bootstrap::SwapchainBuilder(gpu_.getPhysicalDevice(), gpu_.getDevice(), VK_NULL_HANDLE).build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.message(), "surface_handle_not_provided");
}

TEST_F(SwapchainTest, TheFormatRecordedIsTheOneTheSurfaceGave) {
  // A surface without the preferred format (this device's then offers sRGB
  // ones): the swapchain is made in the choice from the rest, and so is the record.
  static PFN_vkGetPhysicalDeviceSurfaceFormatsKHR original = nullptr;
  // The list left by the latest query, kept so that the test can work out the expected choice from
  // the same formats the swapchain saw. It is static because a lambda that captures something
  // could not be used as a Vulkan function pointer.
  static std::vector<VkSurfaceFormatKHR> rest;
  testing::ScopedVulkanHook<PFN_vkGetPhysicalDeviceSurfaceFormatsKHR> hook(
      vkGetPhysicalDeviceSurfaceFormatsKHR, [](VkPhysicalDevice device, VkSurfaceKHR surface, uint32_t* count, VkSurfaceFormatKHR* formats) {
        // Always fetches the device's full list first, whatever count the caller passed, so the
        // filter sees all the formats and both calls of a count-then-fill pair agree on the
        // number.
        uint32_t all = 0;
        original(device, surface, &all, nullptr);
        std::vector<VkSurfaceFormatKHR> offered(all);
        original(device, surface, &all, offered.data());
        std::erase_if(offered, [](const VkSurfaceFormatKHR& f) { return f.format == VK_FORMAT_B8G8R8A8_UNORM; });
        rest = offered;
        if (formats == nullptr) {
          *count = static_cast<uint32_t>(offered.size());
          return VK_SUCCESS;
        }
        *count = std::min<uint32_t>(*count, static_cast<uint32_t>(offered.size()));
        std::copy_n(offered.begin(), *count, formats);
        return VK_SUCCESS;
      });
  // The hook calls through this pointer, so no format query may happen between installing the hook
  // and this line.
  original = hook.original();
  testing::ScopedVulkanHook<PFN_vkCreateSwapchainKHR> create_hook(vkCreateSwapchainKHR, &record_create);
  g_original_create = create_hook.original();
  swapchain_.create(window_.width, window_.height);
  ASSERT_FALSE(rest.empty());
  // The expected format is computed from the filtered list instead of being written out, as it
  // depends on what else the device offers.
  EXPECT_EQ(swapchain_.image_format, choose_presentation_format(rest).format);
  EXPECT_EQ(g_last_create_info.imageFormat, swapchain_.image_format);
  EXPECT_EQ(g_last_create_info.imageColorSpace, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
  EXPECT_NE(swapchain_.image_format, VK_FORMAT_B8G8R8A8_UNORM);
  for (const SwapchainImage& image : swapchain_.images) EXPECT_EQ(image.format, swapchain_.image_format);
}

// A surface that offers only what the filter keeps of the device's list.
struct FormatStub {
  // Both this and keep have to be set before the first format query, since offer calls them
  // without checking for null.
  static inline PFN_vkGetPhysicalDeviceSurfaceFormatsKHR original = nullptr;
  // Returns true for a format that stays on the list. It is a plain function pointer, so a test
  // can set it from a lambda without captures.
  static inline bool (*keep)(VkFormat) = nullptr;
  // Answers both forms of the query: with no output array it gives the number of formats kept, and
  // otherwise it copies at most as many as the caller has room for.
  static VKAPI_ATTR VkResult VKAPI_CALL offer(VkPhysicalDevice device, VkSurfaceKHR surface, uint32_t* count,
                                              VkSurfaceFormatKHR* formats) {
    uint32_t all = 0;
    original(device, surface, &all, nullptr);
    std::vector<VkSurfaceFormatKHR> offered(all);
    original(device, surface, &all, offered.data());
    std::erase_if(offered, [](const VkSurfaceFormatKHR& f) { return !keep(f.format); });
    if (formats == nullptr) {
      *count = static_cast<uint32_t>(offered.size());
      return VK_SUCCESS;
    }
    *count = std::min<uint32_t>(*count, static_cast<uint32_t>(offered.size()));
    std::copy_n(offered.begin(), *count, formats);
    return VK_SUCCESS;
  }
};

// What the swapchain's creation asked for beyond its format, and the format
// of every view made; the images are also made readable, for the read-back.
struct CreationLog {
  // The two originals are set separately, each by the test that installs the matching hook, before
  // that hook is called.
  static inline PFN_vkCreateSwapchainKHR create_original = nullptr;
  static inline PFN_vkCreateImageView view_original = nullptr;
  static inline VkSwapchainCreateFlagsKHR flags = 0;
  static inline std::vector<VkFormat> view_formats;  // of the swapchain's format list
  // Maps a view to the format it was made with. Vulkan may hand out a destroyed view's handle
  // again, so a test clears the map before a new round.
  static inline std::map<VkImageView, VkFormat> views;
  static VKAPI_ATTR VkResult VKAPI_CALL create(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                               const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain) {
    flags = info->flags;
    // Cleared first, so that a creation without a format list leaves this empty instead of showing
    // the list of an earlier swapchain.
    view_formats.clear();
    // Extension structures in a pNext chain start with sType and pNext, which is why the chain can
    // be walked through the base type and cast only once sType has identified the structure.
    for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next != nullptr; next = next->pNext) {
      if (next->sType != VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO) continue;
      const auto* list = reinterpret_cast<const VkImageFormatListCreateInfo*>(next);
      view_formats.assign(list->pViewFormats, list->pViewFormats + list->viewFormatCount);
    }
    // The request is const, so the extra usage goes into a copy. The copy shares the pNext chain,
    // and the format list still reaches the driver. Without the transfer source bit, an image
    // could not be copied out for the read-back.
    VkSwapchainCreateInfoKHR readable = *info;
    readable.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    return create_original(device, &readable, allocator, swapchain);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL view(VkDevice device, const VkImageViewCreateInfo* info,
                                             const VkAllocationCallbacks* allocator, VkImageView* view) {
    // The original has to run first, because the handle used as the key exists only once it has
    // succeeded.
    const VkResult result = view_original(device, info, allocator, view);
    if (result == VK_SUCCESS) views[*view] = info->format;
    return result;
  }
};

// A device without mutable swapchain formats.
struct ExtensionStub {
  static inline PFN_vkEnumerateDeviceExtensionProperties original = nullptr;
  // Hides the mutable swapchain format extension from queries of the device's extensions and
  // passes on the others. The device itself is unchanged; only the answer is.
  static VKAPI_ATTR VkResult VKAPI_CALL enumerate(VkPhysicalDevice device, const char* layer, uint32_t* count,
                                                  VkExtensionProperties* properties) {
    uint32_t all = 0;
    original(device, layer, &all, nullptr);
    std::vector<VkExtensionProperties> offered(all);
    original(device, layer, &all, offered.data());
    // The name is a character array, so it is turned into a string. Comparing it directly with the
    // literal would compare addresses, not text.
    std::erase_if(offered, [](const VkExtensionProperties& e) {
      return std::string(e.extensionName) == VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME;
    });
    if (properties == nullptr) {
      *count = static_cast<uint32_t>(offered.size());
      return VK_SUCCESS;
    }
    *count = std::min<uint32_t>(*count, static_cast<uint32_t>(offered.size()));
    std::copy_n(offered.begin(), *count, properties);
    return VK_SUCCESS;
  }
};

// The tone map writes linear values into an sRGB image, whose writes the
// device encodes, but the GUI's colours are display values already: the
// overlay draws them through a UNORM view of the same image where the device
// offers mutable swapchain formats, so they reach the screen encoded once.
// On a UNORM image, or on a device without them, the overlay draws through
// the image's own view (and the render engine decodes the GUI's colours).
TEST_F(SwapchainTest, TheOverlayDrawsThroughAUnormViewOfAnSrgbImage) {
  // One surface and device to imitate, with the formats expected for the image and for the
  // overlay's view of it.
  struct Case {
    const char* name;
    bool (*keep)(VkFormat);
    bool mutable_formats;
    VkFormat image_format;
    VkFormat overlay_format;
  };
  const Case cases[] = {
      {"only sRGB formats", [](VkFormat f) { return encodes_srgb_on_write(f); }, true, VK_FORMAT_B8G8R8A8_SRGB,
       VK_FORMAT_B8G8R8A8_UNORM},
      {"the usual list", [](VkFormat) { return true; }, true, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
      {"only sRGB formats, no mutable formats", [](VkFormat f) { return encodes_srgb_on_write(f); }, false,
       VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB},
  };
  // The first case relies on this support. On a device without it, the overlay could not get its
  // UNORM view, and the case would fail for a reason that has nothing to do with the swapchain.
  ASSERT_TRUE(bootstrap::offers_swapchain_mutable_format(gpu_.getPhysicalDevice()))
      << "the device should offer mutable swapchain formats";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Optional, so that the extension hook exists only for the case that needs it. Being local to
    // the loop body, it ends with that case.
    std::optional<testing::ScopedVulkanHook<PFN_vkEnumerateDeviceExtensionProperties>> extensions;
    if (!c.mutable_formats) {
      extensions.emplace(vkEnumerateDeviceExtensionProperties, &ExtensionStub::enumerate);
      ExtensionStub::original = extensions->original();
      // Shows that the stub really takes effect, so the case below does not run with the support
      // still reported.
      ASSERT_FALSE(bootstrap::offers_swapchain_mutable_format(gpu_.getPhysicalDevice()));
    }
    FormatStub::keep = c.keep;
    testing::ScopedVulkanHook<PFN_vkGetPhysicalDeviceSurfaceFormatsKHR> formats(vkGetPhysicalDeviceSurfaceFormatsKHR,
                                                                                &FormatStub::offer);
    FormatStub::original = formats.original();
    testing::ScopedVulkanHook<PFN_vkCreateSwapchainKHR> create(vkCreateSwapchainKHR, &CreationLog::create);
    CreationLog::create_original = create.original();
    testing::ScopedVulkanHook<PFN_vkCreateImageView> view(vkCreateImageView, &CreationLog::view);
    CreationLog::view_original = view.original();
    // Drops the views of the previous case, whose handles may come back for new views in this one.
    CreationLog::views.clear();
    swapchain_.create(window_.width, window_.height);

    EXPECT_EQ(swapchain_.image_format, c.image_format);
    EXPECT_EQ(swapchain_.overlay_format, c.overlay_format);
    // True only for the first case, where the image is sRGB and the overlay UNORM. In the other
    // two the formats are equal, so one view serves both uses.
    const bool two_formats = c.image_format != c.overlay_format;
    EXPECT_EQ((CreationLog::flags & VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR) != 0, two_formats);
    if (two_formats) {
      // Vulkan wants the image's own format in the list as well, so it is not enough to name only
      // the overlay's.
      EXPECT_EQ(CreationLog::view_formats, (std::vector<VkFormat>{c.image_format, c.overlay_format}));
    } else {
      EXPECT_TRUE(CreationLog::view_formats.empty());
    }
    ASSERT_FALSE(swapchain_.images.empty());
    for (size_t i = 0; i < swapchain_.images.size(); ++i) {
      const SwapchainImage& image = swapchain_.images[i];
      // A view that was never logged looks up as VK_FORMAT_UNDEFINED, so a view missing from the
      // log fails here too.
      EXPECT_EQ(CreationLog::views[image.image_view], c.image_format) << i;
      EXPECT_EQ(CreationLog::views[image.overlay_view], c.overlay_format) << i;
      // With equal formats the two members must be the same handle, not two views that happen to
      // be alike.
      EXPECT_EQ(image.overlay_view == image.image_view, !two_formats) << i;
      if (two_formats) {
        EXPECT_EQ(recording_.name_of(VK_OBJECT_TYPE_IMAGE_VIEW, image.overlay_view),
                  "Swapchain Overlay View " + std::to_string(i));
      }
    }
    // The layers report a view left behind when the device goes.
    swapchain_.destroy();
  }
}

// What the overlay's pass stores for a display value of 0.5 on an sRGB-only
// surface: 128, which the screen shows as 0.5, not 188 (0.5 encoded twice,
// shown as 0.735). The overlay's own pass and framebuffer clear a swapchain
// image, which is then read back.
TEST_F(SwapchainTest, AHalfGreyOverlayIsStoredEncodedOnceOnAnSrgbOnlySurface) {
  FormatStub::keep = [](VkFormat f) { return encodes_srgb_on_write(f); };
  testing::ScopedVulkanHook<PFN_vkGetPhysicalDeviceSurfaceFormatsKHR> formats(vkGetPhysicalDeviceSurfaceFormatsKHR,
                                                                              &FormatStub::offer);
  FormatStub::original = formats.original();
  // This hook is needed for its side effect: CreationLog::create adds the usage that lets the
  // image be read back.
  testing::ScopedVulkanHook<PFN_vkCreateSwapchainKHR> create(vkCreateSwapchainKHR, &CreationLog::create);
  CreationLog::create_original = create.original();
  CreationLog::view_original = vkCreateImageView;
  swapchain_.create(window_.width, window_.height);
  // On a UNORM image a single encoding would be stored without any special view, and the test
  // would prove nothing.
  ASSERT_TRUE(encodes_srgb_on_write(swapchain_.image_format));

  SwapchainOverlay overlay;
  overlay.create(gpu_.getDevice(), swapchain_);
  const VkDevice device = gpu_.getDevice();
  VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  // A fence is used instead of a semaphore so that the CPU waits until the image is available. The
  // submission below then has nothing to wait for.
  VkFence acquired = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateFence(device, &fence_info, nullptr, &acquired), VK_SUCCESS);
  uint32_t index = 0;
  ASSERT_EQ(vkAcquireNextImageKHR(device, swapchain_.swapchain, UINT64_MAX, VK_NULL_HANDLE, acquired, &index),
            VK_SUCCESS);
  vkWaitForFences(device, 1, &acquired, VK_TRUE, UINT64_MAX);
  vkDestroyFence(device, acquired, nullptr);

  // The acquired index picks the record, and the same index goes to the overlay, so the barrier,
  // the pass and the read-back all work on one image.
  const SwapchainImage& image = swapchain_.images.at(index);
  gpu_.immediateSubmit([&](VkCommandBuffer cmd) {
    // The old contents do not matter, so the image comes from the undefined layout. The read-back
    // is later told the same colour attachment layout that is set here.
    testing::full_image_barrier(cmd, image.image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}, VK_IMAGE_LAYOUT_UNDEFINED,
                                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    overlay.begin(cmd, index, image.extent);
    const VkClearAttachment grey{VK_IMAGE_ASPECT_COLOR_BIT, 0, {{{0.5f, 0.5f, 0.5f, 1.0f}}}};
    const VkClearRect everywhere{{{0, 0}, image.extent}, 0, 1};
    // A clear inside the pass is converted by the format of the attached view. Through the UNORM
    // view 0.5 becomes 0.5 * 255 = 127.5, stored as about 128, while an sRGB view would encode it
    // again to 188.
    vkCmdClearAttachments(cmd, 1, &grey, 1, &everywhere);
    overlay.end(cmd);
  });
  graphics::ResourceAllocator allocator(&gpu_);
  const auto bytes = testing::read_back_image(gpu_, allocator, image.image, {image.extent.width, image.extent.height, 1},
                                              4, 0, 0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  allocator.cleanup();
  // The overlay goes before the swapchain, which the fixture destroys later, because its
  // framebuffers refer to the swapchain's image views.
  overlay.destroy();
  ASSERT_EQ(bytes.size(), size_t{image.extent.width} * image.extent.height * 4);
  // Steps through texels of four bytes and checks the three colour bytes. Alpha was cleared to 1.0
  // and is left out. The tolerance of 1 allows 127.5 to be rounded either way.
  for (size_t i = 0; i < bytes.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) ASSERT_NEAR(int{bytes[i + c]}, 128, 1) << "texel " << i / 4;
  }
  expect_no_validation_messages();
}

// Presentation waits on the semaphore of the image being shown, and it is known to be free again
// only when that image is acquired once more. Sharing one between images could signal it while it
// is still in use.
TEST_F(SwapchainTest, EveryImageHasItsOwnRenderSemaphore) {
  swapchain_.create(window_.width, window_.height);
  std::vector<VkSemaphore> semaphores;
  for (const SwapchainImage& image : swapchain_.images) {
    ASSERT_NE(image.render_semaphore, VK_NULL_HANDLE);
    semaphores.push_back(image.render_semaphore);
  }
  // std::unique only finds equal neighbours, so the handles are sorted first. If it returns the
  // end, there was no duplicate.
  std::sort(semaphores.begin(), semaphores.end());
  EXPECT_EQ(std::unique(semaphores.begin(), semaphores.end()), semaphores.end());
  // The layers report a semaphore left behind when the device goes.
  swapchain_.destroy();
  swapchain_.create(window_.width, window_.height);
}

TEST_F(SwapchainTest, AUsageTheSurfaceDoesNotSupportFailsTheBuild) {
  VkSurfaceCapabilitiesKHR capabilities{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu_.getPhysicalDevice(), gpu_.getSurface(), &capabilities);
  // Keeps the depth-stencil bit only if the surface lacks it. If the surface did offer it, the
  // result would be 0 and the assertion below would stop the test.
  const VkImageUsageFlags unsupported = ~capabilities.supportedUsageFlags & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  ASSERT_NE(unsupported, 0u) << "the surface should not offer depth images";
  auto built = bootstrap::SwapchainBuilder(gpu_.getPhysicalDevice(), gpu_.getDevice(), gpu_.getSurface())
                   .add_image_usage_flags(unsupported)
                   .build();
  ASSERT_FALSE(built);
  // The builder refuses the usage with a message of its own, so the cause can be told apart from a
  // failed creation call.
  EXPECT_EQ(built.message(), "required_usage_not_supported");
}

// The builder's choices on what a surface reports.
TEST(SwapchainChoices, UnsupportedUsagesAreThoseMissingFromTheSurfaces) {
  VkSurfaceCapabilitiesKHR capabilities{};
  capabilities.supportedUsageFlags = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  EXPECT_EQ(bootstrap::unsupported_usages(capabilities, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT), 0u);
  EXPECT_EQ(bootstrap::unsupported_usages(capabilities, capabilities.supportedUsageFlags), 0u);
  // Only the missing part comes back: storage and transfer destination are asked for, transfer
  // destination is supported, and storage remains.
  EXPECT_EQ(bootstrap::unsupported_usages(capabilities, VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT),
            static_cast<VkImageUsageFlags>(VK_IMAGE_USAGE_STORAGE_BIT));
}

TEST(SwapchainChoices, FormatIsTheDesiredOneElseTheFirstOffered) {
  const VkSurfaceFormatKHR unorm{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  const VkSurfaceFormatKHR srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  const VkSurfaceFormatKHR rgba{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  EXPECT_EQ(choose_surface_format({srgb, unorm}, unorm).format, VK_FORMAT_B8G8R8A8_UNORM);
  // The fallback goes by position, not likeness: the first entry wins although the second differs
  // from the desired format only in its encoding.
  EXPECT_EQ(choose_surface_format({rgba, srgb}, unorm).format, VK_FORMAT_R8G8B8A8_UNORM);
  // Same format in another colour space is not the desired one.
  const VkSurfaceFormatKHR other_space{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT};
  EXPECT_EQ(choose_surface_format({other_space, srgb}, unorm).colorSpace, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT);
}

// The tone map writes sRGB-encoded display values, which a UNORM image in the
// sRGB non-linear colour space presents as they are; an sRGB format would
// encode them a second time. Lists as surfaces might offer them.
TEST(SwapchainChoices, PresentationPrefersUnormInTheSrgbColourSpaceThenSrgbFormats) {
  constexpr VkColorSpaceKHR kSrgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  constexpr VkColorSpaceKHR kP3 = VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT;
  struct Case {
    const char* name;
    std::vector<VkSurfaceFormatKHR> offered;
    VkSurfaceFormatKHR chosen;
  };
  // The order of preference can be read from the cases. A UNORM format in the sRGB colour space
  // wins even when listed second, then comes the first sRGB format in that space, so UNORM in P3
  // loses to B8G8R8A8_SRGB. If nothing is in that space, what is offered is taken, and an empty
  // list gives B8G8R8A8_UNORM.
  const Case cases[] = {
      {"the usual pair", {{VK_FORMAT_B8G8R8A8_SRGB, kSrgb}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
       {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
      {"another UNORM after an sRGB one", {{VK_FORMAT_R8G8B8A8_SRGB, kSrgb}, {VK_FORMAT_R8G8B8A8_UNORM, kSrgb}},
       {VK_FORMAT_R8G8B8A8_UNORM, kSrgb}},
      {"ten-bit UNORM", {{VK_FORMAT_B8G8R8A8_SRGB, kSrgb}, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, kSrgb}},
       {VK_FORMAT_A2B10G10R10_UNORM_PACK32, kSrgb}},
      {"UNORM only in another colour space", {{VK_FORMAT_B8G8R8A8_UNORM, kP3}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
       {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
      {"only sRGB formats", {{VK_FORMAT_R8G8B8A8_SRGB, kSrgb}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
       {VK_FORMAT_R8G8B8A8_SRGB, kSrgb}},
      {"nothing in the sRGB colour space", {{VK_FORMAT_R16G16B16A16_SFLOAT, kP3}}, {VK_FORMAT_R16G16B16A16_SFLOAT, kP3}},
      {"nothing offered", {}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
  };
  for (const Case& c : cases) {
    const VkSurfaceFormatKHR chosen = choose_presentation_format(c.offered);
    EXPECT_EQ(chosen.format, c.chosen.format) << c.name;
    EXPECT_EQ(chosen.colorSpace, c.chosen.colorSpace) << c.name;
  }
  for (VkFormat format : {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_A8B8G8R8_SRGB_PACK32}) {
    EXPECT_TRUE(encodes_srgb_on_write(format)) << format;
  }
  // Formats that store the written value without sRGB encoding, including ten-bit and
  // floating-point ones.
  for (VkFormat format : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_A2B10G10R10_UNORM_PACK32,
                          VK_FORMAT_R16G16B16A16_SFLOAT}) {
    EXPECT_FALSE(encodes_srgb_on_write(format)) << format;
  }
}

// FIFO is the fallback because Vulkan requires it to be supported. In the second check MAILBOX is
// offered first but is still passed over, as the fallback does not depend on the order.
TEST(SwapchainChoices, PresentModeIsTheDesiredOneElseFifo) {
  EXPECT_EQ(choose_present_mode({VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR},
                                VK_PRESENT_MODE_IMMEDIATE_KHR),
            VK_PRESENT_MODE_IMMEDIATE_KHR);
  EXPECT_EQ(choose_present_mode({VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR}, VK_PRESENT_MODE_IMMEDIATE_KHR),
            VK_PRESENT_MODE_FIFO_KHR);
}

TEST(SwapchainChoices, ExtentIsTheSurfacesElseTheDesiredClamped) {
  VkSurfaceCapabilitiesKHR capabilities{};
  capabilities.minImageExtent = {16, 16};
  capabilities.maxImageExtent = {1024, 512};
  // A fixed size reported by the surface wins over the desired one, even though 640 by 480 would
  // fit within the limits.
  capabilities.currentExtent = {300, 200};
  EXPECT_EQ(choose_extent(capabilities, {640, 480}).width, 300u);
  EXPECT_EQ(choose_extent(capabilities, {640, 480}).height, 200u);

  // The largest 32-bit value in both fields is how Vulkan says that the swapchain may choose its
  // size. From here on the desired extent counts.
  capabilities.currentExtent = {std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max()};
  const struct {
    VkExtent2D desired, expected;
  } cases[] = {{{640, 480}, {640, 480}}, {{4096, 4096}, {1024, 512}}, {{1, 8}, {16, 16}}};
  for (const auto& c : cases) {
    const VkExtent2D got = choose_extent(capabilities, c.desired);
    EXPECT_EQ(got.width, c.expected.width) << c.desired.width;
    EXPECT_EQ(got.height, c.expected.height) << c.desired.height;
  }
}

TEST(SwapchainChoices, ImageCountIsClampedToTheSurfaceLimits) {
  VkSurfaceCapabilitiesKHR capabilities{};
  // A maximum of 0 means that the surface sets no upper limit, so 9 stays 9 with {1, 0} but is cut
  // to 3 with {1, 3}. The minimum applies in both cases: asking for 2 where 3 are needed gives 3.
  const struct {
    uint32_t min, max, desired, expected;
  } cases[] = {{3, 0, 2, 3}, {1, 0, 2, 2}, {1, 0, 9, 9}, {1, 3, 9, 3}, {2, 8, 4, 4}};
  for (const auto& c : cases) {
    capabilities.minImageCount = c.min;
    capabilities.maxImageCount = c.max;
    EXPECT_EQ(choose_image_count(capabilities, c.desired), c.expected) << c.min << " " << c.max << " " << c.desired;
  }
}

}  // namespace
}  // namespace velmora::graphics
