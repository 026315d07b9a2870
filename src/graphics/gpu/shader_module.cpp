/*
 * Turns a SPIR-V file into a Vulkan shader module, reporting each failure as an exception that
 * names the file. The caller owns the returned module and has to destroy it.
 */
#include "graphics/gpu/shader_module.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace velmora::graphics {

VkShaderModule load_shader_module(const std::filesystem::path& path, VkDevice device) {
  // Opened at the end so that tellg gives the size, hence the seek back to 0 before reading.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file.is_open()) {
    throw std::runtime_error(fmt::format("Error: Could not open shader file: {}", path.string()));
  }
  const std::streamoff size = file.tellg();
  if (size < 0) {
    throw std::runtime_error(fmt::format("Error: Failed to read file size: {}", path.string()));
  }

  // Words rather than bytes give the alignment pCode needs. The division rounds down: 10 bytes
  // make 2 words.
  std::vector<uint32_t> code(static_cast<size_t>(size) / sizeof(uint32_t), 0);
  file.seekg(0);
  file.read(reinterpret_cast<char*>(code.data()), static_cast<std::streamsize>(code.size() * sizeof(uint32_t)));
  file.close();

  // Vulkan takes no empty code: refuse it here rather than hand it to the driver.
  const auto refused = [&] {
    return std::runtime_error(fmt::format("Error: Failed to create shader module for file: {}", path.string()));
  };
  if (code.empty()) throw refused();

  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = code.size() * sizeof(uint32_t);
  info.pCode = code.data();
  VkShaderModule module = VK_NULL_HANDLE;
  if (vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS) throw refused();
  return module;
}

}  // namespace velmora::graphics
