/*
 * Tests the file dialog at two levels: first the FileDialog object by direct calls, then the same
 * dialog inside the GUI, driven by a harness that clicks items by their labels. Both levels use a
 * small folder tree on disk that is built for each test and removed with it. The GUI tests run one
 * frame, open the window through the menu and only then point the dialog at that tree, because the
 * menu opens it on the assets folder. A confirmed choice shows up in loaded_.
 */
#include "application/gui/file_dialog.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "gui/gui_test_fixture.hpp"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using application::FileDialog;
using application::FileDialogConfig;

// A folder of its own per test process:
//   root/ b_models/ a_scenes/ model.glb Scene.GLTF notes.txt z.glb
//   root/a_scenes/inner.gltf
class FileDialogFolder {
 public:
  FileDialogFolder() {
    std::string pattern = (fs::temp_directory_path() / "velmora_file_dialog_XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder, which is why the pattern is a
    // mutable string.
    root_ = mkdtemp(pattern.data());
    fs::create_directory(root_ / "b_models");
    fs::create_directory(root_ / "a_scenes");
    // The folders have to exist by now, since ofstream does not create the parent of
    // a_scenes/inner.gltf.
    for (const char* name : {"model.glb", "Scene.GLTF", "notes.txt", "z.glb", "a_scenes/inner.gltf"}) {
      std::ofstream(root_ / name) << "x";
    }
  }
  ~FileDialogFolder() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// Puts "/" before folder names, so one list comparison checks order, names and kind together.
std::vector<std::string> names(const FileDialog& dialog) {
  std::vector<std::string> result;
  for (const FileDialog::Entry& entry : dialog.entries()) result.push_back((entry.is_folder ? "/" : "") + entry.name);
  return result;
}

TEST(FileDialog, ListsFoldersThenFilesOfTheChosenExtensionEachByName) {
  FileDialogFolder folder;
  FileDialog dialog;
  // The first filter applies after opening, so only .glb files are listed beside the folders.
  dialog.open("key", "Title", ".glb,.gltf", FileDialogConfig{folder.root()});
  EXPECT_EQ(dialog.filters(), (std::vector<std::string>{".glb", ".gltf"}));
  EXPECT_EQ(names(dialog), (std::vector<std::string>{"/a_scenes", "/b_models", "model.glb", "z.glb"}));
  // Folders stay whatever the filter, and .gltf matches Scene.GLTF, so case is ignored.
  dialog.select_filter(1);
  EXPECT_EQ(names(dialog), (std::vector<std::string>{"/a_scenes", "/b_models", "Scene.GLTF"}));
}

TEST(FileDialog, GoesIntoFoldersAndBackUp) {
  FileDialogFolder folder;
  FileDialog dialog;
  // A relative start with a trailing separator still goes up to its real parent.
  const fs::path relative = fs::relative(folder.root() / "a_scenes") / "";
  dialog.open("key", "Title", ".gltf", FileDialogConfig{relative});
  EXPECT_EQ(dialog.current_path(), fs::absolute(folder.root() / "a_scenes").lexically_normal());
  EXPECT_EQ(names(dialog), (std::vector<std::string>{"inner.gltf"}));
  // For a path ending in a separator, parent_path only drops that separator; going up reaches the
  // real parent because the current path was normalised first.
  dialog.go_up();
  EXPECT_EQ(dialog.current_path(), fs::absolute(folder.root()).lexically_normal());
  dialog.enter_folder("b_models");
  // An empty folder gives no entries and no error, unlike a missing one, which also sets
  // listing_error.
  EXPECT_TRUE(dialog.entries().empty());
  EXPECT_TRUE(dialog.listing_error().empty());

  // The root is its own parent, so going up from it changes nothing.
  dialog.set_current_path("/");
  dialog.go_up();
  EXPECT_EQ(dialog.current_path(), fs::path("/"));
}

TEST(FileDialog, AMissingFolderListsNothingAndSaysWhy) {
  FileDialogFolder folder;
  FileDialog dialog;
  dialog.open("key", "Title", ".glb", FileDialogConfig{folder.root() / "gone"});
  EXPECT_TRUE(dialog.entries().empty());
  EXPECT_FALSE(dialog.listing_error().empty());
}

TEST(FileDialog, ResultAddsTheFilterExtensionOnlyToABareName) {
  FileDialogFolder folder;
  FileDialog dialog;
  dialog.open("key", "Title", ".glb,.gltf", FileDialogConfig{folder.root()});
  dialog.set_file_name("scene");
  // The bare name takes the extension of the selected filter, here the first.
  EXPECT_EQ(dialog.file_path_name(), dialog.current_path() / "scene.glb");
  dialog.set_file_name("scene.gltf");
  // A name that already has an extension keeps it, even though .glb is still the selected filter.
  EXPECT_EQ(dialog.file_path_name(), dialog.current_path() / "scene.gltf");
}

TEST(FileDialog, ConfirmNeedsANameAndCancelAlwaysEnds) {
  FileDialog dialog;
  dialog.open("key", "Title", ".glb", FileDialogConfig{"."});
  // With no file name yet, confirming does not count as OK.
  dialog.confirm();
  EXPECT_FALSE(dialog.is_ok());
  dialog.set_file_name("a");
  dialog.confirm();
  EXPECT_TRUE(dialog.is_ok());
  dialog.close();
  EXPECT_FALSE(dialog.is_open());
  // Reopens a dialog that was confirmed before, so the check below also shows that the earlier OK
  // does not survive into a cancelled round.
  dialog.open("key", "Title", ".glb", FileDialogConfig{"."});
  dialog.cancel();
  EXPECT_FALSE(dialog.is_ok());
}

class GuiFileDialogTest : public GuiFrameTest {
 protected:
  // ImGui shows only the part before "##", but the whole string identifies the window, so the
  // harness needs all of it.
  static constexpr const char* kWindow = "Choose File##ChooseGLTF";

  GuiFileDialogTest() { gui_.show_help_ = false; }
  // Returns void because gtest's ASSERT macros leave the function with a plain return. ImGui names
  // menu popups by depth: ##Menu_00 is the File menu, and hovering Import in it opens ##Menu_01.
  void open_from_menu() {
    ASSERT_TRUE(harness_.click_item("##MainMenuBar", {"##menubar", "File"}));
    ASSERT_TRUE(harness_.hover_item("##Menu_00", {"Import"}));
    ASSERT_TRUE(harness_.click_item("##Menu_01", {"GLTF"}));
    ASSERT_TRUE(harness_.window_exists(kWindow));
  }

  FileDialogFolder folder_;
};

TEST_F(GuiFileDialogTest, OpensOnTheAssetsFolderWithTheGltfFilters) {
  harness_.run_frame();
  EXPECT_FALSE(harness_.window_exists(kWindow));
  open_from_menu();
  // The expected path is relative to the working directory, so the result depends on where the
  // test is run from.
  EXPECT_EQ(gui_.file_dialog().current_path(), fs::absolute("../../assets").lexically_normal());
  EXPECT_EQ(gui_.file_dialog().filters(), (std::vector<std::string>{".glb", ".gltf"}));
}

TEST_F(GuiFileDialogTest, ClickingThroughFoldersAndConfirmingLoadsTheChosenFile) {
  harness_.run_frame();
  open_from_menu();
  // Starts one level down so that the Up button has to lead to the root, where z.glb is listed.
  gui_.file_dialog().set_current_path(folder_.root() / "b_models");
  ASSERT_TRUE(harness_.click_item(kWindow, {"Up"}));
  EXPECT_EQ(gui_.file_dialog().current_path(), fs::absolute(folder_.root()).lexically_normal());
  // Clicking a file only fills in its name; loading waits for OK.
  ASSERT_TRUE(harness_.click_item(kWindow, {"z.glb"}));
  EXPECT_EQ(gui_.file_dialog().file_name(), "z.glb");

  ::testing::internal::CaptureStdout();
  // Stdout is captured around this click alone, so the text compared below is exactly what
  // confirming prints.
  ASSERT_TRUE(harness_.click_item(kWindow, {"OK"}));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const fs::path expected = fs::absolute(folder_.root()).lexically_normal() / "z.glb";
  ASSERT_EQ(loaded_.size(), 1u);
  EXPECT_EQ(loaded_[0], expected);
  EXPECT_EQ(printed, "Importing File: " + expected.string() + "\n");
  EXPECT_FALSE(harness_.window_exists(kWindow));
  EXPECT_FALSE(gui_.file_dialog().is_open());
}

TEST_F(GuiFileDialogTest, EnteringAFolderByClickListsItsFiles) {
  harness_.run_frame();
  open_from_menu();
  gui_.file_dialog().set_current_path(folder_.root());
  // The filter is chosen before entering the folder and must carry over: under .glb, a_scenes
  // would list nothing.
  gui_.file_dialog().select_filter(1);
  ASSERT_TRUE(harness_.click_item(kWindow, {"[Dir] a_scenes"}));
  EXPECT_EQ(names(gui_.file_dialog()), (std::vector<std::string>{"inner.gltf"}));
}

TEST_F(GuiFileDialogTest, CancelClosesWithoutLoading) {
  harness_.run_frame();
  open_from_menu();
  ASSERT_TRUE(harness_.click_item(kWindow, {"Cancel"}));
  // Cancelling has to end the dialog and its window without passing on any path.
  EXPECT_TRUE(loaded_.empty());
  EXPECT_FALSE(gui_.file_dialog().is_open());
  EXPECT_FALSE(harness_.window_exists(kWindow));
}

}  // namespace
}  // namespace velmora::testing
