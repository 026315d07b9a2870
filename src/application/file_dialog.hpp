#pragma once

namespace velmora::application {

// A file chooser on ImGui and std::filesystem.
class FileDialog {
 public:
};

}  // namespace velmora::application
