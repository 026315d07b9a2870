#pragma once

#include <volk.h>

namespace velmora::graphics {

// One subpass over one colour attachment of `format` that keeps what the
// image holds: loaded, stored, COLOR_ATTACHMENT_OPTIMAL before and after.
// The GUI library builds its pipeline against such a pass, and an overlay is
// recorded in any pass compatible with it.
VkRenderPass create_overlay_render_pass(VkDevice device, VkFormat format);

}  // namespace velmora::graphics
