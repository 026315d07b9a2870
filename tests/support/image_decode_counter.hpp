// Counts the image decoder's whole-image decodes in this program.
#pragma once

#include <cstddef>

namespace velmora::testing {

// Whole images the decoder has decoded since the program started, from memory
// or from a file, to bytes or to floats. A program that calls this stands in
// for the decoder's load functions (counting, then forwarding to the
// decoder's own), so every decode the engine makes is seen; header reads are
// not counted.
size_t image_decodes();

}  // namespace velmora::testing
