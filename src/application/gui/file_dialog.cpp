// The file dialog's folder listing, navigation and buttons.
#include "application/gui/file_dialog.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace velmora::application {

namespace {

// Cuts a comma-separated list and drops empty pieces: ".gltf,.glb" gives two filters, and an empty
// string gives none. Spaces are kept as part of a filter.
std::vector<std::string> split_filters(std::string_view filters) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start <= filters.size()) {
    // Without a further comma, find returns npos, and the minimum turns that into the end of the
    // string, so the last piece is taken as well.
    const size_t comma = std::min(filters.find(',', start), filters.size());
    std::string filter(filters.substr(start, comma - start));
    if (!filter.empty()) result.push_back(std::move(filter));
    start = comma + 1;
  }
  return result;
}

// Extensions match without regard to case: "MODEL.GLB" is a ".glb" file.
bool same_extension(const std::string& a, const std::string& b) {
  // The form with four iterators also compares lengths, so ".gl" does not match ".glb". The casts
  // are needed because tolower is undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

void FileDialog::open(std::string key, std::string title, std::string_view filters, const FileDialogConfig& config) {
  key_ = std::move(key);
  title_ = std::move(title);
  filters_ = split_filters(filters);
  filter_ = 0;
  file_name_.clear();
  open_ = true;
  has_result_ = false;
  ok_ = false;
  // Comes last because it lists the folder at once, using the filters and the selection set above.
  set_current_path(config.path);
}

void FileDialog::close() {
  open_ = false;
  has_result_ = false;
}

std::filesystem::path FileDialog::file_path_name() const {
  std::filesystem::path name(file_name_);
  // A name without an extension takes the selected filter's: "scene" with ".glb" becomes
  // "scene.glb". A name that already has one is left alone.
  if (!name.has_extension() && filter_ < filters_.size()) name += filters_[filter_];
  // If the user typed an absolute path, the path operator discards the current folder and keeps
  // what was typed.
  return current_path_ / name;
}

void FileDialog::set_current_path(const std::filesystem::path& path) {
  // Absolute, so that going up from a relative start never runs out of parents.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  current_path_ = (error ? path : absolute).lexically_normal();
  // The first condition spares a bare root such as "/", whose separator must stay.
  if (current_path_.has_relative_path() && !current_path_.has_filename()) {
    current_path_ = current_path_.parent_path();  // drop a trailing separator
  }
  refresh();
}

void FileDialog::go_up() {
  // At the root, parent_path gives the same path back, so going up there does nothing.
  if (current_path_.has_parent_path() && current_path_.parent_path() != current_path_) {
    set_current_path(current_path_.parent_path());
  }
}

void FileDialog::enter_folder(const std::string& name) { set_current_path(current_path_ / name); }

void FileDialog::select_filter(size_t index) {
  if (index >= filters_.size()) return;
  filter_ = index;
  refresh();
}

void FileDialog::confirm() {
  // With no name entered, OK is ignored and the dialog stays up.
  if (file_name_.empty()) return;
  has_result_ = true;
  ok_ = true;
}

void FileDialog::cancel() {
  has_result_ = true;
  ok_ = false;
}

// Rebuilds the listing from disk for the current folder and filter. Errors arrive through error
// codes, not exceptions, and end up as text shown above the list.
void FileDialog::refresh() {
  entries_.clear();
  listing_error_.clear();
  std::vector<Entry> folders;
  std::vector<Entry> files;
  std::error_code error;
  std::filesystem::directory_iterator it(current_path_, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    // Kept apart from the loop's error, so that one entry whose kind cannot be read does not end
    // the listing.
    std::error_code kind_error;
    const std::filesystem::path& path = it->path();
    if (it->is_directory(kind_error)) {
      folders.push_back(Entry{path.filename().string(), true});
    } else if (filter_ < filters_.size() && same_extension(path.extension().string(), filters_[filter_])) {
      files.push_back(Entry{path.filename().string(), false});
    }
  }
  // Entries read before the failure are still sorted and shown below the message.
  if (error) listing_error_ = error.message();
  const auto by_name = [](const Entry& a, const Entry& b) { return a.name < b.name; };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  // Folders come before files, each group sorted by plain character order, so upper case precedes
  // lower case in ASCII names.
  entries_ = std::move(folders);
  entries_.insert(entries_.end(), files.begin(), files.end());
}

bool FileDialog::display(std::string_view key, ImGuiWindowFlags flags, ImVec2 min_size, ImVec2 max_size) {
  // Only the caller whose key was given to open gets the window drawn.
  if (!open_ || key != key_) return false;
  if (min_size.x > 0.0f || min_size.y > 0.0f || max_size.x > 0.0f || max_size.y > 0.0f) {
    // A maximum of 0 means unlimited on that axis, but ImGui would take it literally, so a very
    // large number stands in.
    const float no_limit = 1e9f;
    ImGui::SetNextWindowSizeConstraints(min_size, ImVec2(max_size.x > 0.0f ? max_size.x : no_limit,
                                                         max_size.y > 0.0f ? max_size.y : no_limit));
  }
  ImGui::SetNextWindowSize(ImVec2(600.0f, 400.0f), ImGuiCond_FirstUseEver);
  // ImGui hides what follows "##" but includes it in the window's identity, so two dialogs with
  // the same title stay distinct.
  const std::string window_title = title_ + "##" + key_;
  if (ImGui::Begin(window_title.c_str(), nullptr, flags)) {
    if (ImGui::Button("Up")) go_up();
    ImGui::SameLine();
    ImGui::TextUnformatted(current_path_.string().c_str());
    draw_listing();
    draw_footer();
  }
  // Must be called even when Begin returns false, as for a collapsed window.
  ImGui::End();
  // Stays true on later frames until close or open resets it, for a cancelled dialog as well as a
  // confirmed one.
  return has_result_;
}

void FileDialog::draw_listing() {
  // Leaves room for the two footer rows; a negative child height means the remaining space less
  // that amount.
  const float footer_height = ImGui::GetFrameHeightWithSpacing() * 2.0f;
  ImGui::BeginChild("##FileList", ImVec2(0.0f, -footer_height), true);
  if (!listing_error_.empty()) ImGui::TextUnformatted(listing_error_.c_str());
  // Entering a folder rebuilds the listing: do it after the loop over it.
  std::string folder_to_enter;
  for (const Entry& entry : entries_) {
    const std::string label = (entry.is_folder ? "[Dir] " : "") + entry.name;
    const bool selected = !entry.is_folder && entry.name == file_name_;
    if (ImGui::Selectable(label.c_str(), selected)) {
      if (entry.is_folder) {
        folder_to_enter = entry.name;
      } else {
        file_name_ = entry.name;
      }
    }
  }
  ImGui::EndChild();
  if (!folder_to_enter.empty()) enter_folder(folder_to_enter);
}

void FileDialog::draw_footer() {
  ImGui::TextUnformatted("File Name:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.6f);
  ImGui::InputText("##FileName", &file_name_);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-1.0f);
  const char* preview = filter_ < filters_.size() ? filters_[filter_].c_str() : "";
  if (ImGui::BeginCombo("##Filter", preview)) {
    for (size_t i = 0; i < filters_.size(); ++i) {
      // Changing the filter rebuilds the file entries but not filters_, so this loop can go on.
      if (ImGui::Selectable(filters_[i].c_str(), i == filter_)) select_filter(i);
    }
    ImGui::EndCombo();
  }
  if (ImGui::Button("OK")) confirm();
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) cancel();
}

}  // namespace velmora::application
