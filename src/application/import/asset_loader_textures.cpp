// The texture step of the glTF import.
#include <fmt/core.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "application/import/asset_loader.hpp"
#include "application/import/gltf_image_template.hpp"
#include "foundation/i_resource_allocator.hpp"
#include "foundation/repository.hpp"
#include "graphics/gpu/presentation_lost.hpp"

namespace velmora::application {

namespace {

// Where the image's bytes come from, as a message names them.
std::string image_origin(const GltfAsset& asset, size_t index) {
  const ImageSource& source = asset.images[index].source;
  if (const auto* view = std::get_if<ImageBufferView>(&source)) return fmt::format("buffer view {}", view->buffer_view);
  if (const auto* uri = std::get_if<ImageUri>(&source)) return fmt::format("uri \"{}\"", uri->uri);
  if (std::holds_alternative<ImageBytes>(source)) {
    // The parser keeps the URI of a file it read, and none of a data URI.
    const bool has_uri = index < asset.model.images.size() && !asset.model.images[index].uri.empty();
    return has_uri ? fmt::format("uri \"{}\"", asset.model.images[index].uri) : std::string("data URI");
  }
  return "no source";
}

void report_failure(const GltfAsset& asset, size_t index, std::string_view reason) {
  const std::string& name = asset.images[index].name;
  const std::string named = name.empty() ? std::string() : fmt::format(" \"{}\"", name);
  fmt::print("gltf failed to load texture {}{} ({}): {}\n", index, named, image_origin(asset, index), reason);
}

}  // namespace

void AssetLoader::import_textures(const GltfAsset& asset) {
  fmt::print("importing textures\n");
  const std::vector<ImageReads> reads = image_reads(asset);
  // An image read as colour and as values takes a second, linear texture after
  // the file's images, for its reads as values. It is made with the first, from
  // the same decode, so that no pixels wait for it.
  std::vector<std::pair<size_t, std::shared_ptr<foundation::ImageInstance>>> copies;
  for (size_t i = 0; i < asset.images.size(); ++i) {
    const bool both = reads[i].colour && reads[i].data;
    TextureImages images = load_image(asset, i, reads[i].colour, both);
    add_texture(asset.images[i], std::move(images.image));
    if (both) copies.emplace_back(i, std::move(images.linear_copy));
  }
  linear_copies_.clear();
  for (auto& [image, copy] : copies) linear_copies_[image] = add_texture(asset.images[image], std::move(copy));
}

size_t AssetLoader::add_texture(const GltfImage& image, std::shared_ptr<foundation::ImageInstance> instance) {
  if (instance && instance->image.image_handle != VK_NULL_HANDLE) {
    const size_t index = repository_->add_texture(std::move(instance));
    fmt::print("loaded texture {}, image_id {}\n", image.name, index);
    return index;
  }
  // The slot is kept so that the following images keep their indices.
  return repository_->add_texture(repository_->default_material.error_checkerboard_image);
}

AssetLoader::TextureImages AssetLoader::load_image(const GltfAsset& asset, size_t index, bool colour,
                                                   bool linear_copy) const {
  TextureImages made;
  try {
    const GltfImage& image = asset.images[index];
    std::optional<foundation::ImageTemplate> image_template =
        gltf_image_template(image, asset.images.size(), colour ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM);
    if (!image_template) {
      report_failure(asset, index, "Image has no source");
      return made;
    }
    // Bytes that do not decode would fail only at the next upload: they make no
    // image. Those that do hand their pixels on, so the upload decodes nothing.
    if (const std::optional<std::string> problem = decode_image_template(*image_template)) {
      report_failure(asset, index, *problem);
      return made;
    }
    std::optional<foundation::ImageTemplate> copy;
    if (linear_copy) copy.emplace(linear_copy_template(*image_template));
    made.image = resource_allocator_->create_image(std::move(*image_template));
    if (copy) made.linear_copy = resource_allocator_->create_image(std::move(*copy));
  } catch (const graphics::PresentationLost&) {
    throw;  // the device is gone, not this texture
  } catch (const std::runtime_error& error) {
    // An unsupported URI, an unreadable file or memory that cannot be had
    // costs this texture, not the import.
    report_failure(asset, index, error.what());
  }
  return made;
}

}  // namespace velmora::application
