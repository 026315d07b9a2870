/*
 * Announces each pass by name and rounds image sizes up to whole tiles.
 */
#include "graphics/render/render_pass.hpp"

#include <fmt/core.h>

namespace velmora::graphics {

RenderPass::RenderPass(std::string name) : name_(std::move(name)) {
  fmt::print("Compiling Render Pass: {}\n", name_);
}

std::array<uint32_t, 3> per_pixel_dispatch(const VkExtent3D& extent) {
  // 1920 by 1080 gives 120 by 68 groups.
  return {(extent.width + 15) / 16, (extent.height + 15) / 16, 1};
}

}  // namespace velmora::graphics
