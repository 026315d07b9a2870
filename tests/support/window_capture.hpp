#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

// What the X server shows of a window: 8-bit RGB, rows top to bottom.
struct WindowCapture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* pixel(uint32_t x, uint32_t y) const { return &rgb[(size_t{y} * width + x) * 3]; }
};

// Captures the window whose title is exactly `title` from the X server of
// $DISPLAY (xdotool finds it, imagemagick's import reads it). Throws
// std::runtime_error when there is no such window or the capture fails.
WindowCapture capture_window(const std::string& title);

}  // namespace velmora::testing

namespace velmora::testing {

// An X server of the test's own, so that no other test's window lies over the
// one a capture reads (X keeps no contents of covered windows). Sets DISPLAY
// for the process while it lives; must exist before SDL opens its video.
class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

 private:
  int pid_ = -1;
  std::string previous_display_;
};

}  // namespace velmora::testing
