#pragma once

namespace velmora::application {

// On-screen translate, rotate and scale handles drawn with ImGui draw lists.
class TransformGizmo {
 public:
};

}  // namespace velmora::application
