#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::graphics {

// A small CPU image whose pixel accessors follow its component type.
struct PixelImage {
  using Pixel = std::array<float, 4>;

  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 1;           // 6 for a set of cube faces
  int32_t channels = 0;        // up to 4 are read or written
  int32_t component_type = 0;  // kUnorm8 or kFloat32
  uint32_t cube_faces = 0;     // 1 once cut into faces
  std::vector<unsigned char> data;
  void (*set_pixel)(PixelImage& image, int32_t x, int32_t y, const Pixel& value) = nullptr;
  Pixel (*get_pixel)(const PixelImage& image, int32_t x, int32_t y) = nullptr;

  static constexpr int32_t kUnorm8 = 0;
  static constexpr int32_t kFloat32 = 1;

  // Zeroed pixels of width x height x depth, accessors chosen by the component type.
  static PixelImage make(int32_t width, int32_t height, int32_t depth, int32_t channels, int32_t component_type,
                         uint32_t cube_faces);

  size_t component_size() const { return component_type == kFloat32 ? 4 : 1; }
};

// Resamples a 2:1 latitude-longitude image into a vertical cross of six square
// faces of width / 4, each texel sampled through its centre (bilinear, reads
// clamped to the source). The image's top
// row is +y and a world direction d lies at u = 0.5 + atan2(dz, dx) / 2 pi, so
// its centre column faces +x and its quarter column -z. An image that already
// holds cube faces gives an empty image.
PixelImage convert_equirectangular_to_vertical_cross(const PixelImage& source);

// Cuts a vertical cross into six faces in the cube image's layer order
// (+X, -X, +Y, -Y, +Z, -Z), one after the other.
PixelImage convert_vertical_cross_to_cube_faces(const PixelImage& cross);

}  // namespace velmora::graphics
