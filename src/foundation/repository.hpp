#pragma once

namespace velmora::foundation {

// The scene store shared by the systems, the renderer and the editor.
struct Repository {
  bool free_camera_mode = false;  // editor mode, toggled by F3
};

}  // namespace velmora::foundation
