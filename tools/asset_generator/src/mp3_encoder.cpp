/*
 * Turns a stereo track into MP3 bytes by way of an external program. encode_mp3 writes the track
 * as a WAVE file, has run_program start lame on it and wait for the end, then reads the result
 * back into memory. The scratch objects are created before the first write, so their destructors
 * remove both files on success and on an exception alike.
 */
#include "mp3_encoder.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "file_io.hpp"

// POSIX leaves this declaration to the program; passing it on gives the child the same
// environment, PATH included.
extern char** environ;

namespace velmora::asset_generator {

namespace {

// Removes a file when it goes out of scope, whatever happened in between.
class ScratchFile {
 public:
  explicit ScratchFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~ScratchFile() {
    // An exception leaving a destructor during unwinding would end the program, so errors are
    // dropped. A file that was never created is no error either.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // A copy would delete the file while the other object still needed it.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

int run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    throw std::invalid_argument("run_program needs a program name");
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    // The pointers borrow the strings in argv, which outlive the spawn call; the cast only
    // satisfies its char* signature.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  pid_t pid = 0;
  const int spawn_error = posix_spawnp(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (spawn_error != 0) {
    throw std::runtime_error(fmt::format("Could not start {}: {}", argv[0], std::strerror(spawn_error)));
  }
  int status = 0;
  // A signal arriving in this process can interrupt the wait while the child still runs, so EINTR
  // means wait again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error(fmt::format("Could not wait for {}: {}", argv[0], std::strerror(errno)));
    }
  }
  if (!WIFEXITED(status)) {
    throw std::runtime_error(fmt::format("{} was ended by signal {}", argv[0], WTERMSIG(status)));
  }
  return WEXITSTATUS(status);
}

std::vector<std::uint8_t> encode_mp3(const StereoTrack& track, const std::filesystem::path& scratch_folder) {
  const std::string tag = std::to_string(getpid());
  const ScratchFile wav(scratch_folder / ("VelmoraDemo." + tag + ".scratch.wav"));
  const ScratchFile mp3(scratch_folder / ("VelmoraDemo." + tag + ".scratch.mp3"));
  write_file(wav.path(), encode_wav(track));

  // 192 kbit/s constant rate, joint stereo; lame writes its gapless tag (encoder
  // delay and padding), which the decoder uses to give back the exact length.
  const int status =
      run_program({"lame", "--quiet", "--nohist", "-b", "192", "-m", "j", wav.path().string(), mp3.path().string()});
  if (status != 0) {
    throw std::runtime_error(fmt::format("lame failed with exit status {} encoding {}", status, wav.path().string()));
  }
  return read_file(mp3.path());
}

}  // namespace velmora::asset_generator
