// Stands in for the decoder's load functions: the engine's calls bind to these
// definitions in the program, which count and forward to the shared library's.
#include "support/image_decode_counter.hpp"

#include <dlfcn.h>
#include <stb/stb_image.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velmora::testing {
namespace {

// Atomic, so that decodes running on several threads are all counted.
std::atomic<size_t> decodes{0};

template <typename Function>
Function library_function(const char* name) {
  // RTLD_NEXT searches the objects after this one in the load order and so finds the library's
  // function. An ordinary lookup could return the definition below, which would then call itself
  // without end.
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) {
    std::fprintf(stderr, "image decode counter: the decoder's %s is not in a shared library\n", name);
    std::abort();
  }
  return reinterpret_cast<Function>(found);
}

}  // namespace

size_t image_decodes() { return decodes.load(); }

}  // namespace velmora::testing

extern "C" {

stbi_uc* stbi_load_from_memory(const stbi_uc* buffer, int length, int* x, int* y, int* channels, int wanted) {
  // A function-local static is initialised once, even with concurrent first calls, so the symbol
  // is looked up only on the first decode.
  static const auto decode = velmora::testing::library_function<decltype(&stbi_load_from_memory)>(
      "stbi_load_from_memory");
  // Counted before forwarding, so a decode that fails and returns null counts as well.
  ++velmora::testing::decodes;
  return decode(buffer, length, x, y, channels, wanted);
}

stbi_uc* stbi_load_from_file(FILE* file, int* x, int* y, int* channels, int wanted) {
  static const auto decode =
      velmora::testing::library_function<decltype(&stbi_load_from_file)>("stbi_load_from_file");
  ++velmora::testing::decodes;
  return decode(file, x, y, channels, wanted);
}

float* stbi_loadf_from_file(FILE* file, int* x, int* y, int* channels, int wanted) {
  static const auto decode =
      velmora::testing::library_function<decltype(&stbi_loadf_from_file)>("stbi_loadf_from_file");
  // Float decodes share the counter with the byte decodes.
  ++velmora::testing::decodes;
  return decode(file, x, y, channels, wanted);
}

}  // extern "C"
