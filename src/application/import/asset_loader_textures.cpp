// The texture step of the glTF import.
#include <fmt/core.h>

#include <stdexcept>

#include "application/import/asset_loader.hpp"
#include "application/import/gltf_image_template.hpp"
#include "foundation/i_resource_allocator.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {

void AssetLoader::import_textures(const GltfAsset& asset) {
  fmt::print("importing textures\n");
  const std::vector<ImageReads> reads = image_reads(asset);
  for (size_t i = 0; i < asset.images.size(); ++i) {
    add_texture(asset, asset.images[i], reads[i].colour ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM);
  }
  // An image read as colour and as values takes a second, linear texture after
  // the file's images, for its reads as values.
  linear_copies_.clear();
  for (size_t i = 0; i < asset.images.size(); ++i) {
    if (reads[i].colour && reads[i].data) {
      linear_copies_[i] = add_texture(asset, asset.images[i], VK_FORMAT_R8G8B8A8_UNORM);
    }
  }
}

size_t AssetLoader::add_texture(const GltfAsset& asset, const GltfImage& image, VkFormat format) {
  std::shared_ptr<foundation::ImageInstance> instance;
  try {
    instance = load_image(asset, image, format);
  } catch (const std::runtime_error& error) {
    // An unsupported URI or an unreadable file costs this texture, not the import.
    fmt::print("{}\n", error.what());
  }
  if (instance && instance->image.image_handle != VK_NULL_HANDLE) {
    const size_t index = repository_->add_texture(instance);
    fmt::print("loaded texture {}, image_id {}\n", image.name, index);
    return index;
  }
  // The slot is kept so that the following images keep their indices.
  fmt::print("gltf failed to load texture {}\n", image.name);
  return repository_->add_texture(repository_->default_material.error_checkerboard_image);
}

std::shared_ptr<foundation::ImageInstance> AssetLoader::load_image(const GltfAsset& asset, const GltfImage& image,
                                                                   VkFormat format) const {
  std::optional<foundation::ImageTemplate> image_template = gltf_image_template(image, asset.images.size(), format);
  if (!image_template) return nullptr;
  // Bytes that do not decode would fail only at the next upload: they make no
  // image. Those that do hand their pixels on, so the upload decodes nothing.
  if (const std::optional<std::string> problem = decode_image_template(*image_template)) {
    fmt::print("{}\n", *problem);
    return nullptr;
  }
  return resource_allocator_->create_image(std::move(*image_template));
}

}  // namespace velmora::application
