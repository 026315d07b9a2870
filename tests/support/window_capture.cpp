/*
 * Captures a window by running command-line tools and parsing the image they print, and runs a
 * separate X server for such captures. The tools find their server through DISPLAY, so a
 * PrivateXServer has to exist before the window is opened and until the capture is done.
 */
#include "support/window_capture.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace velmora::testing {
namespace {

// Reads until end of file and drops the exit status, so callers must judge success by the output.
std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  std::string output;
  char chunk[1 << 16];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) output.append(chunk, n);
  return output;
}

// A binary PPM (P6) with a maximum value of 255.
WindowCapture parse_ppm(const std::string& bytes) {
  std::istringstream header(bytes);
  std::string magic;
  uint32_t width = 0, height = 0, max_value = 0;
  header >> magic >> width >> height >> max_value;
  if (magic != "P6" || max_value != 255 || width == 0 || height == 0) {
    throw std::runtime_error("not an 8-bit binary PPM capture: '" + bytes.substr(0, 24) + "'");
  }
  // For "P6\n2 2\n255\n" the stream stops at 10, so the pixels start at 11 and 12 bytes must
  // follow.
  const size_t start = static_cast<size_t>(header.tellg()) + 1;  // one whitespace after the header
  const size_t size = size_t{width} * height * 3;
  if (bytes.size() < start + size) throw std::runtime_error("short capture");
  WindowCapture capture{width, height, {}};
  capture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
  return capture;
}

}  // namespace

WindowCapture capture_window(const std::string& title) {
  // The anchors rule out longer titles that merely contain this one; of several matches the first
  // id is taken.
  std::istringstream ids(run("xdotool search --name '^" + title + "$' 2>/dev/null"));
  std::string id;
  if (!(ids >> id)) throw std::runtime_error("no window named " + title);
  // Error text joins the output, so parse_ppm's exception quotes the start of it.
  return parse_ppm(run("import -window " + id + " -depth 8 ppm:- 2>&1"));
}

PrivateXServer::PrivateXServer() {
  if (const char* display = std::getenv("DISPLAY")) previous_display_ = display;
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit ends the child without running the exit handlers copied
    // from the test process.
    _exit(127);
  }
  // With the parent's write end open, the read below would never see end of file if the server
  // died.
  close(fds[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (pid_ < 0 || number.empty()) throw std::runtime_error("Xvfb did not start");
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

PrivateXServer::~PrivateXServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting reaps the child, so the server is gone before DISPLAY changes back.
    waitpid(pid_, nullptr, 0);
  }
  if (previous_display_.empty()) {
    unsetenv("DISPLAY");
  } else {
    setenv("DISPLAY", previous_display_.c_str(), 1);
  }
}

}  // namespace velmora::testing
