#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "support/render_engine_fixture.hpp"

namespace velmora::testing {

// A render engine fixture with a folder of its own for the scene files a test
// writes and imports: ctest runs the cases as separate processes at once, so
// the folder is named for the suite and the process, and removed at the end.
class SceneFileFixture : public RenderEngineFixture {
 protected:
  void SetUp() override {
    RenderEngineFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    for (char& c : suite) c = c == '/' ? '-' : c;  // parameterised suites are named "Prefix/Suite"
    dir_ = std::filesystem::temp_directory_path() / ("velmora-" + suite + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void release() override {
    RenderEngineFixture::release();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path dir_;
};

}  // namespace velmora::testing
