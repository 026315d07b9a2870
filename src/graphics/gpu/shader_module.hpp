#pragma once

#include <volk.h>

#include <filesystem>

namespace velmora::graphics {

// Reads a SPIR-V file as whole 32-bit words (a trailing 1 to 3 bytes are
// ignored) and makes a shader module of them. Throws std::runtime_error when
// the file cannot be opened or sized, when it holds no whole word, or when the
// device refuses the code.
VkShaderModule load_shader_module(const std::filesystem::path& path, VkDevice device);

}  // namespace velmora::graphics
