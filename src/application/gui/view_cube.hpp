// The view cube: the world's axes as the camera sees them.
#pragma once

#include <imgui.h>

#include <glm/mat4x4.hpp>

namespace velmora::application {

// Draws a cube turned as the world is seen through `view`, in the square at
// `position` of `size` pixels over a `background_color` rectangle. Clicking a
// face turns `view` to look along that face's axis at the point `length`
// ahead of the eye. Returns true when it changed `view`.
bool view_manipulate(glm::mat4& view, float length, ImVec2 position, ImVec2 size, ImU32 background_color);

}  // namespace velmora::application
