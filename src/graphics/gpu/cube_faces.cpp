/*
 * Turns an equirectangular panorama into cube map faces in two steps. The first projects the
 * panorama onto a cube unfolded as a vertical cross, three cells wide and four high, blending
 * source pixels on the way; the second cuts the cross into six tightly packed layers. Pixels pass
 * through the accessors that make() picks for the component type, so the projection is the same
 * code for 8-bit and float images.
 */
#include "graphics/gpu/cube_faces.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::graphics {
namespace {

using Pixel = PixelImage::Pixel;

// Counts components, not bytes: with 3 channels and width 4, pixel (1, 2) gives 3 x (1 + 2 x 4) =
// 27. Float images multiply this by 4, here byte 108. Depth plays no part, so it addresses the
// first layer.
size_t offset_of(const PixelImage& image, int32_t x, int32_t y) {
  return static_cast<size_t>(image.channels) * (static_cast<size_t>(x) + static_cast<size_t>(y) * image.width);
}

Pixel get_unorm8(const PixelImage& image, int32_t x, int32_t y) {
  // Channels the image lacks stay 0, alpha included, and channels past the fourth are not read.
  Pixel pixel{};
  const unsigned char* p = image.data.data() + offset_of(image, x, y);
  for (int32_t c = 0; c < std::min(image.channels, 4); ++c) pixel[c] = static_cast<float>(p[c]) / 255.0f;
  return pixel;
}

// value x 255 truncated, low byte kept: no rounding, no clamping. Values whose
// product has no integer form store 0.
unsigned char to_unorm8(float value) {
  // 1.0 gives 255 and 0.5 gives 127, but 1.01 gives 257, whose low byte is 1.
  const float scaled = value * 255.0f;
  // Written as a negated comparison so that NaN is caught too. The bound lies just under 2^63,
  // beyond which the cast to int64_t would be undefined.
  if (!(std::fabs(scaled) < 9.0e18f)) return 0;
  return static_cast<unsigned char>(static_cast<uint64_t>(static_cast<int64_t>(scaled)) & 0xFFu);
}

void set_unorm8(PixelImage& image, int32_t x, int32_t y, const Pixel& value) {
  unsigned char* p = image.data.data() + offset_of(image, x, y);
  for (int32_t c = 0; c < std::min(image.channels, 4); ++c) p[c] = to_unorm8(value[c]);
}

Pixel get_float(const PixelImage& image, int32_t x, int32_t y) {
  Pixel pixel{};
  // Copies bytes because the storage is an unsigned char array, which should not be read through a
  // float pointer.
  std::memcpy(pixel.data(), image.data.data() + offset_of(image, x, y) * 4,
              sizeof(float) * static_cast<size_t>(std::min(image.channels, 4)));
  return pixel;
}

void set_float(PixelImage& image, int32_t x, int32_t y, const Pixel& value) {
  std::memcpy(image.data.data() + offset_of(image, x, y) * 4, value.data(),
              sizeof(float) * static_cast<size_t>(std::min(image.channels, 4)));
}

}  // namespace

PixelImage PixelImage::make(int32_t width, int32_t height, int32_t depth, int32_t channels, int32_t component_type,
                            uint32_t cube_faces) {
  PixelImage image;
  image.width = width;
  image.height = height;
  image.depth = depth;
  image.channels = channels;
  image.component_type = component_type;
  image.cube_faces = cube_faces;
  // The factors are widened to size_t before multiplying, so large images do not overflow int32_t.
  // The fill with zeros matters: the cross conversion leaves its unused cells untouched.
  image.data.assign(static_cast<size_t>(channels) * image.component_size() * static_cast<size_t>(width) *
                        static_cast<size_t>(height) * static_cast<size_t>(depth),
                    0);
  // Any type other than kFloat32 gets the 8-bit accessors.
  const bool is_float = component_type == kFloat32;
  image.set_pixel = is_float ? set_float : set_unorm8;
  image.get_pixel = is_float ? get_float : get_unorm8;
  return image;
}

PixelImage convert_equirectangular_to_vertical_cross(const PixelImage& source) {
  // An image already marked as cube faces yields an empty 0 x 0 image rather than an exception, so
  // callers have to check the size.
  if (source.cube_faces != 0) return PixelImage::make(0, 0, 1, 3, PixelImage::kUnorm8, 0);

  // The face edge is a quarter of the width: a 4096 x 2048 panorama gives 1024 and a 3072 x 4096
  // cross. The mapping below spans 4a columns and 2a rows, so it expects a 2:1 source.
  const int32_t a = source.width / 4;
  PixelImage cross = PixelImage::make(3 * a, 4 * a, 1, source.channels, source.component_type, 0);
  // Without this return, clamp_y would get an upper bound below its lower one, which std::clamp
  // does not allow.
  if (source.height <= 0) return cross;  // nothing to read from
  constexpr float kPi = 3.1415927f;
  constexpr float kHalfPi = 1.5707964f;
  // Top-left corners of the cells by face number: 4 on top, then 1, 2 and 3 side by side, then 5
  // and 0 down the middle column.
  const int32_t origins[6][2] = {{a, 3 * a}, {0, a}, {a, a}, {2 * a, a}, {a, 0}, {a, 2 * a}};
  const auto clamp_x = [&](int32_t x) { return std::clamp(x, 0, source.width - 1); };
  const auto clamp_y = [&](int32_t y) { return std::clamp(y, 0, source.height - 1); };

  for (int32_t face = 0; face < 6; ++face) {
    for (int32_t i = 0; i < a; ++i) {
      for (int32_t k = 0; k < a; ++k) {
        // Through the texel's centre: a corner shifts each face half a texel, and
        // the faces the cross turns round the other way, a seam where they meet.
        const float u = 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(a);
        const float v = 2.0f * (static_cast<float>(k) + 0.5f) / static_cast<float>(a);
        float x = 0, y = 0, z = 0;
        // Each case holds one coordinate at +1 or -1 and lets the other two run across that side
        // of the cube. The vector is not normalised, as the angles below depend only on its
        // direction.
        switch (face) {
          case 0: x = -1.0f, y = u - 1.0f, z = v - 1.0f; break;
          case 1: x = u - 1.0f, y = -1.0f, z = 1.0f - v; break;
          case 2: x = 1.0f, y = u - 1.0f, z = 1.0f - v; break;
          case 3: x = 1.0f - u, y = 1.0f, z = 1.0f - v; break;
          case 4: x = v - 1.0f, y = u - 1.0f, z = 1.0f; break;
          default: x = 1.0f - v, y = u - 1.0f, z = -1.0f; break;
        }
        // The cross's frame (x, y, z) is the world's (-dz, -dx, dy). Panoramas
        // put longitude atan2(dz, dx) at u = 0.5 + longitude / 2 pi: the image's
        // centre column faces +x, its quarter column -z, and the photograph's
        // left stays on the viewer's left.
        const float r = std::hypot(x, y);
        const float theta = std::atan2(-x, -y);
        const float phi = std::atan2(z, r);
        // Maps theta from -pi..pi to 0..4a, and the next line maps phi from pi/2..-pi/2 to 0..2a.
        // With a = 1024, theta = 0 and phi = 0 land on (2048, 1024), the middle of the panorama.
        const float uf = (theta + kPi) * 2.0f * static_cast<float>(a) / kPi;
        const float vf = (kHalfPi - phi) * 2.0f * static_cast<float>(a) / kPi;

        // uf can reach 4a, one past the last column: with a width of 4096, 4096 is pulled back to
        // 4095.
        const int32_t sx = clamp_x(static_cast<int32_t>(std::floor(uf)));
        const int32_t sy = clamp_y(static_cast<int32_t>(std::floor(vf)));
        const int32_t sx1 = clamp_x(sx + 1);
        const int32_t sy1 = clamp_y(sy + 1);
        // Measured from the clamped index, so it may reach 1 or more at an edge. Both neighbours
        // are then the same pixel and the weights still add up to one, so the result is that
        // pixel.
        const float fu = uf - static_cast<float>(sx);
        const float fv = vf - static_cast<float>(sy);

        const Pixel p00 = source.get_pixel(source, sx, sy);
        const Pixel p10 = source.get_pixel(source, sx1, sy);
        const Pixel p01 = source.get_pixel(source, sx, sy1);
        const Pixel p11 = source.get_pixel(source, sx1, sy1);
        Pixel blended;
        // Blends all four channels regardless of the format; set_pixel stores only those the image
        // has.
        for (int c = 0; c < 4; ++c) {
          blended[c] =
              (1 - fu) * (1 - fv) * p00[c] + fu * (1 - fv) * p10[c] + (1 - fu) * fv * p01[c] + fu * fv * p11[c];
        }
        cross.set_pixel(cross, origins[face][0] + i, origins[face][1] + k, blended);
      }
    }
  }
  return cross;
}

PixelImage convert_vertical_cross_to_cube_faces(const PixelImage& cross) {
  // For a cross made by the function above, both n and c equal its face edge.
  const int32_t n = cross.width / 3;
  const int32_t c = cross.height / 4;
  PixelImage faces = PixelImage::make(n, c, 6, cross.channels, cross.component_type, 1);
  const size_t pixel_size = static_cast<size_t>(cross.channels) * cross.component_size();
  unsigned char* out = faces.data.data();
  // out simply moves forward, so the loop order of layer, row, column is the memory layout of the
  // result.
  for (int32_t layer = 0; layer < 6; ++layer) {
    for (int32_t j = 0; j < c; ++j) {
      for (int32_t k = 0; k < n; ++k) {
        int32_t x = 0, y = 0;
        // +X, -X and -Z lie in the cross's second row as they are; +Y, -Y and
        // +Z are turned by 180 degrees.
        switch (layer) {
          case 0: x = k, y = c + j; break;
          case 1: x = 2 * n + k, y = c + j; break;
          // With n = c = 256, the first texel of this layer comes from (511, 255), the bottom
          // right corner of the top cell, and reading runs left and up from there.
          case 2: x = 2 * n - 1 - k, y = c - 1 - j; break;
          case 3: x = 2 * n - 1 - k, y = 3 * c - 1 - j; break;
          case 4: x = 2 * n - 1 - k, y = cross.height - 1 - j; break;
          default: x = n + k, y = c + j; break;
        }
        // Copies raw bytes, so either component type passes through without conversion or
        // rounding.
        std::memcpy(out, cross.data.data() + offset_of(cross, x, y) * cross.component_size(), pixel_size);
        out += pixel_size;
      }
    }
  }
  return faces;
}

}  // namespace velmora::graphics
