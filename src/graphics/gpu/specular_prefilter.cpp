#include "graphics/gpu/specular_prefilter.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace velmora::graphics {
namespace {

constexpr uint32_t kRoughestFaceSize = 16;
// Samples of the lobe per texel. Each reads the box-filtered chain at the
// level that matches its share of the lobe (Colbert and Krivanek, "GPU-Based
// Importance Sampling", GPU Gems 3), so a few dozen give a smooth result.
constexpr uint32_t kSampleCount = 64;

// One sample of a level's lobe in the frame of the texel's direction (z).
struct LobeSample {
  glm::vec3 direction;
  float weight;  // G1(l), the masking of the incoming light
  float lod;     // level of the box-filtered chain to read
};

float radical_inverse(uint32_t bits) {
  bits = (bits << 16u) | (bits >> 16u);
  bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
  bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
  bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
  bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
  return static_cast<float>(bits) * 0x1.0p-32f;
}

// Smith's masking of GGX, exact.
float smith_g1(float n_dot_l, float alpha) {
  const float a2 = alpha * alpha;
  return 2.0f * n_dot_l / (n_dot_l + std::sqrt(a2 + (1.0f - a2) * n_dot_l * n_dot_l));
}

// Half vectors drawn with density D(h) (n.h); with v = n, the incoming
// direction l = reflect(-n, h) then has density D(h) / 4 over the sphere, and
// the lobe's weight D(h) G1(l) over that density leaves G1(l).
std::vector<LobeSample> lobe_samples(float roughness, uint32_t source_size) {
  const float alpha = std::max(roughness * roughness, 1e-4f);
  const float a2 = alpha * alpha;
  const float texel_solid_angle = 4.0f * std::numbers::pi_v<float> / (6.0f * float(source_size) * float(source_size));
  std::vector<LobeSample> samples;
  samples.reserve(kSampleCount);
  for (uint32_t i = 0; i < kSampleCount; ++i) {
    const float xi = (float(i) + 0.5f) / float(kSampleCount);
    const float phi = 2.0f * std::numbers::pi_v<float> * radical_inverse(i);
    const float cos_h = std::sqrt((1.0f - xi) / (1.0f + (a2 - 1.0f) * xi));
    const float sin_h = std::sqrt(std::max(0.0f, 1.0f - cos_h * cos_h));
    const glm::vec3 h(sin_h * std::cos(phi), sin_h * std::sin(phi), cos_h);
    const glm::vec3 l = 2.0f * cos_h * h - glm::vec3(0.0f, 0.0f, 1.0f);
    if (l.z <= 0.0f) continue;
    const float d = cos_h * cos_h * (a2 - 1.0f) + 1.0f;
    const float density = a2 / (std::numbers::pi_v<float> * d * d) / 4.0f;
    const float sample_solid_angle = 1.0f / (float(kSampleCount) * density);
    // One level up: the samples' footprints then overlap and leave no gaps.
    const float lod = std::max(0.5f * std::log2(sample_solid_angle / texel_solid_angle) + 1.0f, 0.0f);
    samples.push_back({l, smith_g1(l.z, alpha), lod});
  }
  return samples;
}

// Vulkan's cube-map addressing: the direction through face coordinates
// (s, t) in [0, 1] of a layer, and the layer and coordinates of a direction.
glm::vec3 face_direction(uint32_t layer, float s, float t) {
  const float sc = 2.0f * s - 1.0f;
  const float tc = 2.0f * t - 1.0f;
  switch (layer) {
    case 0: return {1.0f, -tc, -sc};
    case 1: return {-1.0f, -tc, sc};
    case 2: return {sc, 1.0f, tc};
    case 3: return {sc, -1.0f, -tc};
    case 4: return {sc, -tc, 1.0f};
    default: return {-sc, -tc, -1.0f};
  }
}

struct FacePoint {
  uint32_t layer;
  float s, t;
};

FacePoint face_point(const glm::vec3& d) {
  const glm::vec3 a = glm::abs(d);
  float major = 0.0f, sc = 0.0f, tc = 0.0f;
  uint32_t layer = 0;
  if (a.x >= a.y && a.x >= a.z) {
    layer = d.x > 0.0f ? 0 : 1;
    major = a.x, sc = d.x > 0.0f ? -d.z : d.z, tc = -d.y;
  } else if (a.y >= a.z) {
    layer = d.y > 0.0f ? 2 : 3;
    major = a.y, sc = d.x, tc = d.y > 0.0f ? d.z : -d.z;
  } else {
    layer = d.z > 0.0f ? 4 : 5;
    major = a.z, sc = d.z > 0.0f ? d.x : -d.x, tc = -d.y;
  }
  return {layer, 0.5f * (sc / major + 1.0f), 0.5f * (tc / major + 1.0f)};
}

glm::vec3 texel(const CubeLevel& level, uint32_t layer, int x, int y) {
  const float* p = level.rgba.data() + ((size_t(layer) * level.size + size_t(y)) * level.size + size_t(x)) * 4;
  return {p[0], p[1], p[2]};
}

// Bilinear within the face, clamped at its edges: the lobe's many samples
// hide the seams that seamless filtering would blend.
glm::vec3 bilinear(const CubeLevel& level, const FacePoint& point) {
  const int last = int(level.size) - 1;
  const float x = point.s * float(level.size) - 0.5f;
  const float y = point.t * float(level.size) - 0.5f;
  const float fx0 = std::floor(x);
  const float fy0 = std::floor(y);
  const float fx = x - fx0;
  const float fy = y - fy0;
  const int x0 = std::clamp(int(fx0), 0, last), x1 = std::clamp(int(fx0) + 1, 0, last);
  const int y0 = std::clamp(int(fy0), 0, last), y1 = std::clamp(int(fy0) + 1, 0, last);
  return (1.0f - fy) * ((1.0f - fx) * texel(level, point.layer, x0, y0) + fx * texel(level, point.layer, x1, y0)) +
         fy * ((1.0f - fx) * texel(level, point.layer, x0, y1) + fx * texel(level, point.layer, x1, y1));
}

glm::vec3 trilinear(const std::vector<CubeLevel>& chain, const glm::vec3& d, float lod) {
  const FacePoint point = face_point(d);
  const float clamped = std::min(lod, float(chain.size() - 1));
  const auto lower = static_cast<size_t>(clamped);
  const size_t upper = std::min(lower + 1, chain.size() - 1);
  const float f = clamped - float(lower);
  const glm::vec3 a = bilinear(chain[lower], point);
  return f > 0.0f ? glm::mix(a, bilinear(chain[upper], point), f) : a;
}

// The solid angle of texel (x, y) of a face of n by n texels, near enough:
// (2 / n)^2 / (1 + sc^2 + tc^2)^(3/2) at its centre's face coordinates.
float texel_solid_angle(uint32_t x, uint32_t y, uint32_t n) {
  const float sc = 2.0f * (float(x) + 0.5f) / float(n) - 1.0f;
  const float tc = 2.0f * (float(y) + 0.5f) / float(n) - 1.0f;
  return 4.0f / float(n * n) / std::pow(1.0f + sc * sc + tc * tc, 1.5f);
}

// Each texel of a level the mean radiance of the 2 by 2 texels above it,
// weighted by their solid angles: texels near a face's corners cover less of
// the sphere than those at its centre, and a plain mean would shift light
// towards the corners at the coarse levels that rough lobes read.
CubeLevel box_halved(const CubeLevel& level) {
  CubeLevel half{std::max(level.size / 2, 1u), {}};
  half.rgba.resize(size_t(6) * half.size * half.size * 4);
  const uint32_t step = level.size > 1 ? 2 : 1;
  for (uint32_t layer = 0; layer < 6; ++layer) {
    for (uint32_t y = 0; y < half.size; ++y) {
      for (uint32_t x = 0; x < half.size; ++x) {
        glm::vec3 sum(0.0f);
        float solid_angle = 0.0f;
        for (uint32_t dy = 0; dy < step; ++dy) {
          for (uint32_t dx = 0; dx < step; ++dx) {
            const uint32_t sx = x * step + dx, sy = y * step + dy;
            const float weight = texel_solid_angle(sx, sy, level.size);
            sum += weight * texel(level, layer, int(sx), int(sy));
            solid_angle += weight;
          }
        }
        float* out = half.rgba.data() + ((size_t(layer) * half.size + y) * half.size + x) * 4;
        const glm::vec3 mean = sum / solid_angle;
        out[0] = mean.x, out[1] = mean.y, out[2] = mean.z, out[3] = 1.0f;
      }
    }
  }
  return half;
}

// Calls row(i) for i in [0, count) on the machine's cores; rows write apart.
template <typename Row>
void for_each_row(uint32_t count, const Row& row) {
  std::atomic<uint32_t> next{0};
  const uint32_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, std::max(count, 1u));
  std::vector<std::jthread> workers;
  for (uint32_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (uint32_t i = next++; i < count; i = next++) row(i);
    });
  }
}

void prefilter_level(const std::vector<CubeLevel>& source, float roughness, CubeLevel& out) {
  const std::vector<LobeSample> samples = lobe_samples(roughness, source.front().size);
  const uint32_t size = out.size;
  for_each_row(6 * size, [&](uint32_t row) {
    const uint32_t layer = row / size;
    const uint32_t y = row % size;
    for (uint32_t x = 0; x < size; ++x) {
      const glm::vec3 n =
          glm::normalize(face_direction(layer, (float(x) + 0.5f) / float(size), (float(y) + 0.5f) / float(size)));
      const glm::vec3 up = std::abs(n.z) < 0.999f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
      const glm::vec3 tangent = glm::normalize(glm::cross(up, n));
      const glm::vec3 bitangent = glm::cross(n, tangent);
      glm::vec3 sum(0.0f);
      float weight = 0.0f;
      for (const LobeSample& sample : samples) {
        const glm::vec3 l = sample.direction.x * tangent + sample.direction.y * bitangent + sample.direction.z * n;
        sum += sample.weight * trilinear(source, l, sample.lod);
        weight += sample.weight;
      }
      const glm::vec3 mean = weight > 0.0f ? sum / weight : glm::vec3(0.0f);
      float* texel_out = out.rgba.data() + ((size_t(layer) * size + y) * size + x) * 4;
      texel_out[0] = mean.x, texel_out[1] = mean.y, texel_out[2] = mean.z, texel_out[3] = 1.0f;
    }
  });
}

}  // namespace

uint32_t specular_level_count(uint32_t face_size) {
  const auto full = static_cast<uint32_t>(std::bit_width(face_size));
  const uint32_t to_roughest = full > std::bit_width(kRoughestFaceSize) ? full - std::bit_width(kRoughestFaceSize) + 1 : 1;
  return std::max(to_roughest, std::min(full, 2u));
}

float specular_level_roughness(uint32_t level, uint32_t levels) {
  return levels > 1 ? float(level) / float(levels - 1) : 0.0f;
}

std::vector<CubeLevel> prefilter_specular(const PixelImage& faces, uint32_t levels) {
  if (faces.depth != 6 || faces.width != faces.height || faces.component_type != PixelImage::kFloat32 ||
      faces.channels < 3) {
    throw std::invalid_argument("prefilter_specular takes six square faces of float components");
  }
  // Level 0 as RGBA, the start of the box-filtered chain the samples read.
  std::vector<CubeLevel> source(1);
  source[0].size = static_cast<uint32_t>(faces.width);
  source[0].rgba.resize(size_t(6) * source[0].size * source[0].size * 4);
  const size_t texels = source[0].rgba.size() / 4;
  for (size_t i = 0; i < texels; ++i) {
    float* out = source[0].rgba.data() + i * 4;
    std::memcpy(out, faces.data.data() + i * size_t(faces.channels) * sizeof(float), 3 * sizeof(float));
    out[3] = 1.0f;
  }
  while (source.back().size > 1) source.push_back(box_halved(source.back()));

  std::vector<CubeLevel> chain;
  chain.push_back(source[0]);
  for (uint32_t level = 1; level < levels; ++level) {
    CubeLevel out{std::max(source[0].size >> level, 1u), {}};
    out.rgba.resize(size_t(6) * out.size * out.size * 4);
    prefilter_level(source, specular_level_roughness(level, levels), out);
    chain.push_back(std::move(out));
  }
  return chain;
}

}  // namespace velmora::graphics
