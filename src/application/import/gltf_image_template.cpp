// Image templates for the images of a glTF file.
#include "application/import/gltf_image_template.hpp"

#include <fmt/core.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "application/import/image_probe.hpp"

namespace velmora::application {

using foundation::ImageTemplate;

namespace {

// Turns a glTF image source into an ImageTemplate, fills in its decoded pixels, and works out from
// the materials how each image is read. gltf_image_template records only the encoded bytes or a
// path; reading and decoding wait for decode_image_template, which leaves the pixels in the
// template it was given. linear_copy_template copies those pixels, so it must run after a
// successful decode and before the template is moved away. Refused URIs and unreadable files throw
// std::runtime_error, while bytes that do not decode come back as a message.
constexpr const char* unsupported_uri = "Image file offsets and external files are not supported!";

// The local file path a URI names: no scheme, or "file" without a host.
std::string local_path_of(const std::string& uri) {
  if (uri.empty()) throw std::runtime_error("Empty file path");
  size_t scheme_end = 0;
  // A scheme is a letter followed by letters, digits, '+', '-' or '.'. The scan of
  // "textures/a.png" stops at the slash rather than at a colon, so the whole string is returned as
  // a path. The casts are needed because the cctype functions are undefined for negative char
  // values.
  if (std::isalpha(static_cast<unsigned char>(uri[0]))) {
    scheme_end = 1;
    while (scheme_end < uri.size() && (std::isalnum(static_cast<unsigned char>(uri[scheme_end])) ||
                                       uri[scheme_end] == '+' || uri[scheme_end] == '-' || uri[scheme_end] == '.')) {
      ++scheme_end;
    }
  }
  if (scheme_end == 0 || scheme_end >= uri.size() || uri[scheme_end] != ':') return uri;
  std::string scheme = uri.substr(0, scheme_end);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "file") throw std::runtime_error(unsupported_uri);
  std::string rest = uri.substr(scheme_end + 1);
  if (rest.rfind("//", 0) == 0) {
    // "file://host/path" names another machine; only an empty host is local.
    if (rest.size() > 2 && rest[2] != '/') throw std::runtime_error(unsupported_uri);
    rest = rest.substr(2);
  }
  if (rest.empty()) throw std::runtime_error("Empty file path");
  return rest;
}

std::vector<unsigned char> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Failed to read image info from file: " + path.string());
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

std::optional<std::string> decode_image_template(ImageTemplate& image) {
  std::variant<foundation::ImagePixels, std::string> decoded = "Image has no source";  // a clear colour is no file
  if (const auto* bytes = std::get_if<std::vector<unsigned char>>(&image.initial_value)) {
    decoded = decode_image_bytes(bytes->data(), bytes->size());
  } else if (const auto* path = std::get_if<std::filesystem::path>(&image.initial_value)) {
    const std::vector<unsigned char> file = read_file(*path);
    decoded = decode_image_bytes(file.data(), file.size());
  }
  if (auto* problem = std::get_if<std::string>(&decoded)) return std::move(*problem);
  // std::get on the moved variant hands the pixels over instead of copying them; the error case
  // has already returned, so it cannot throw for a wrong alternative.
  image.decoded_pixels = std::get<foundation::ImagePixels>(std::move(decoded));
  return std::nullopt;
}

ImageTemplate linear_copy_template(const ImageTemplate& decoded) {
  ImageTemplate copy(decoded.name);
  copy.set_image_type(foundation::TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, foundation::ImageType::Image2D);
  copy.mipmapped = decoded.mipmapped;
  // The pixels stand for the encoded bytes, which are not needed again.
  copy.initial_value = std::vector<unsigned char>{};
  copy.decoded_pixels = decoded.decoded_pixels;
  return copy;
}

std::vector<ImageReads> image_reads(const GltfAsset& asset) {
  std::vector<ImageReads> reads(asset.images.size());
  const auto& textures = asset.model.textures;
  // Follows a material's texture index to the texture's source image and sets one flag there:
  // texture 2 with source 0 marks reads[0]. Flags are only ever set, so an image shared by several
  // materials gathers both uses. Negative indices, which tinygltf uses for an absent reference,
  // are dropped before the cast to size_t would make them huge.
  const auto read = [&](int texture, bool ImageReads::*as) {
    if (texture < 0 || static_cast<size_t>(texture) >= textures.size()) return;
    const int source = textures[static_cast<size_t>(texture)].source;
    if (source >= 0 && static_cast<size_t>(source) < reads.size()) reads[static_cast<size_t>(source)].*as = true;
  };
  for (const tinygltf::Material& material : asset.model.materials) {
    read(material.pbrMetallicRoughness.baseColorTexture.index, &ImageReads::colour);
    read(material.emissiveTexture.index, &ImageReads::colour);
    read(material.pbrMetallicRoughness.metallicRoughnessTexture.index, &ImageReads::data);
    read(material.normalTexture.index, &ImageReads::data);
    read(material.occlusionTexture.index, &ImageReads::data);
  }
  return reads;
}

std::optional<ImageTemplate> gltf_image_template(const GltfImage& image, size_t image_count, VkFormat format) {
  ImageTemplate image_template(image.name.empty() ? fmt::format("Image {}", image_count) : image.name);
  image_template.set_image_type(foundation::TextureType::Color, format, foundation::ImageType::Image2D);
  image_template.mipmapped = true;
  // The lambda is compiled once per source type, so the branches must be if constexpr: uri and
  // bytes do not exist on every alternative.
  const bool has_value = std::visit(
      [&](const auto& source) -> bool {
        using Source = std::decay_t<decltype(source)>;
        if constexpr (std::is_same_v<Source, ImageUri>) {
          fmt::print("Loading image from file: {}\n", source.uri);
          image_template.set_initial_value(std::filesystem::path(local_path_of(source.uri)));
          return true;
        } else if constexpr (std::is_same_v<Source, ImageBytes> || std::is_same_v<Source, ImageBufferView>) {
          image_template.set_initial_data(source.bytes.data(), source.bytes.size());
          return true;
        } else {
          return false;
        }
      },
      image.source);
  if (!has_value) return std::nullopt;
  return image_template;
}

}  // namespace velmora::application
