// FileDialog: the file-open dialog of the glTF import.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::application {

// One file is chosen at a time, and there is no side pane.
struct FileDialogConfig {
  std::filesystem::path path = ".";  // the folder shown first
};

// A file chooser on ImGui and std::filesystem: the folders of the current
// folder, then its files of the chosen extension, each sorted by name; up and
// into folders, a name field, OK and Cancel. Opened under a key; only a display
// call with the same key draws it.
class FileDialog {
 public:
  struct Entry {
    std::string name;
    bool is_folder = false;
  };

  // `filters` is a comma-separated list of extensions (".glb,.gltf"); the first
  // is chosen. Lists the folder at once.
  void open(std::string key, std::string title, std::string_view filters, const FileDialogConfig& config);
  // Draws the dialog if it is open under `key`. True in the frame in which the
  // user confirmed or cancelled; the dialog stays open until `close`. A size
  // component of 0 sets no limit.
  bool display(std::string_view key, ImGuiWindowFlags flags, ImVec2 min_size, ImVec2 max_size);
  void close();

  bool is_open() const { return open_; }
  // Set when the last result was a confirmation.
  bool is_ok() const { return ok_; }
  // The current folder joined with the file name; a name without an extension
  // gets the chosen filter's.
  std::filesystem::path file_path_name() const;

  // What the widgets do; also reachable without drawing.
  const std::filesystem::path& current_path() const { return current_path_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<std::string>& filters() const { return filters_; }
  const std::string& file_name() const { return file_name_; }
  // Empty when the folder could be listed, else why not.
  const std::string& listing_error() const { return listing_error_; }
  void set_current_path(const std::filesystem::path& path);
  void go_up();
  void enter_folder(const std::string& name);
  void set_file_name(std::string name) { file_name_ = std::move(name); }
  void select_filter(size_t index);
  // Confirming needs a file name; without one nothing happens.
  void confirm();
  void cancel();

 private:
  void refresh();
  void draw_listing();
  void draw_footer();

  std::string key_;
  std::string title_;
  std::vector<std::string> filters_;
  size_t filter_ = 0;
  std::filesystem::path current_path_;
  std::vector<Entry> entries_;
  std::string listing_error_;
  std::string file_name_;
  bool open_ = false;
  bool has_result_ = false;
  bool ok_ = false;
};

}  // namespace velmora::application
