// Decoded pixels of an image, as the importer hands them to the upload.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::foundation {

// Four 8-bit channels a pixel, rows top to bottom: width x height x 4 bytes.
struct ImagePixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<unsigned char> rgba;
};

}  // namespace velmora::foundation
