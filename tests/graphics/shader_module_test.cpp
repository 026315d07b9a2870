/*
 * Runs load_shader_module without a GPU: a scoped hook puts a fake in place of
 * vkCreateShaderModule, which records the size and first word it is handed and returns a preset
 * result. The fixture writes files of a chosen length into a temporary folder, and the tests
 * compare what the fake recorded, or the exception text, with what that length should give. The
 * fake's state is static because a Vulkan entry point is a plain function pointer with no object
 * behind it, so results must be set after SetUp and before the load.
 */
#include "graphics/gpu/shader_module.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.hpp"
#include "support/vulkan_hook.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Stands in for the driver: notes the code it is given.
struct FakeDriver {
  static inline int calls = 0;
  static inline size_t code_size = 0;
  static inline uint32_t first_word = 0;
  static inline VkResult result = VK_SUCCESS;

  static VkResult VKAPI_CALL create(VkDevice, const VkShaderModuleCreateInfo* info, const VkAllocationCallbacks*,
                                    VkShaderModule* module) {
    ++calls;
    code_size = info->codeSize;
    // Reads a word only when at least one was passed, so an empty buffer is never dereferenced.
    first_word = info->codeSize >= 4 ? info->pCode[0] : 0;
    *module = reinterpret_cast<VkShaderModule>(uintptr_t{0x1234});
    return result;
  }
};

class LoadShaderModule : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeDriver::calls = 0;
    FakeDriver::code_size = 0;
    FakeDriver::result = VK_SUCCESS;
  }

  fs::path write(const std::string& name, size_t size) {
    const fs::path path = folder_ / name;
    std::ofstream file(path, std::ios::binary);
    // Bytes count up from 1, so the first four, 01 02 03 04, read as the little-endian word
    // 0x04030201.
    for (size_t i = 0; i < size; ++i) file.put(static_cast<char>(i + 1));
    return path;
  }

  std::string failure(const fs::path& path) {
    try {
      graphics::load_shader_module(path, VK_NULL_HANDLE);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "no exception";
  }

  testing::TempFolder temp_{"velmora_shader_module"};
  // Initialised from temp_, so it must stay declared after it.
  const fs::path folder_ = temp_.path();
  testing::ScopedVulkanHook<PFN_vkCreateShaderModule> hook_{vkCreateShaderModule, &FakeDriver::create};
};

TEST_F(LoadShaderModule, ReadsOnlyWholeWords) {
  struct Case {
    size_t file_size;
    size_t code_size;
  };
  // Sizes round down to a multiple of four: 10 bytes give 8, and 7 give 4.
  for (const Case c : {Case{10, 8}, Case{4, 4}, Case{7, 4}, Case{64, 64}}) {
    const fs::path path = write("shader.spv", c.file_size);
    EXPECT_EQ(graphics::load_shader_module(path, VK_NULL_HANDLE), reinterpret_cast<VkShaderModule>(uintptr_t{0x1234}));
    EXPECT_EQ(FakeDriver::code_size, c.code_size) << c.file_size << " bytes";
    EXPECT_EQ(FakeDriver::first_word, 0x04030201u);
  }
}

TEST_F(LoadShaderModule, RefusesAFileWithoutAWholeWordBeforeTheDriverSeesIt) {
  for (const size_t size : {0, 1, 3}) {
    const fs::path path = write("short.spv", size);
    EXPECT_EQ(failure(path), "Error: Failed to create shader module for file: " + path.string()) << size;
  }
  EXPECT_EQ(FakeDriver::calls, 0);
}

TEST_F(LoadShaderModule, ReportsAMissingFileAndARefusedModuleWithThePath) {
  const fs::path missing = folder_ / "missing.spv";
  EXPECT_EQ(failure(missing), "Error: Could not open shader file: " + missing.string());
  EXPECT_EQ(FakeDriver::calls, 0);

  // The fake still writes a handle here, so only the returned result can tell the loader that
  // creation failed.
  FakeDriver::result = VK_ERROR_INVALID_SHADER_NV;
  const fs::path path = write("bad.spv", 12);
  EXPECT_EQ(failure(path), "Error: Failed to create shader module for file: " + path.string());
  EXPECT_EQ(FakeDriver::calls, 1);
}

}  // namespace
}  // namespace velmora
