// The image template made for one glTF image.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "application/gltf/gltf_asset.hpp"
#include "foundation/image_template.hpp"

namespace velmora::application {

// How a file's materials read one of its images. glTF stores base-colour and
// emissive textures sRGB-encoded and every other texture as linear values.
struct ImageReads {
  bool colour = false;  // as a base-colour or emissive texture
  bool data = false;    // as a metallic-roughness, normal or occlusion texture
};

// Per image of the asset, in file order, how its materials read it. References
// that name no texture, or a texture without an image of the file, read nothing.
std::vector<ImageReads> image_reads(const GltfAsset& asset);

// The mipmapped template for one image: its encoded bytes, or the path of a
// local file a URI names; empty when the source gives nothing. `format` is
// R8G8B8A8_SRGB for colour, R8G8B8A8_UNORM for linear values. An unnamed image
// is named "Image " followed by `image_count`. Throws "Empty file path" for an
// empty URI and "Image file offsets and external files are not supported!" for
// a URI with a scheme other than "file" or with a host.
std::optional<foundation::ImageTemplate> gltf_image_template(const GltfImage& image, size_t image_count,
                                                             VkFormat format = VK_FORMAT_R8G8B8A8_UNORM);

// A linear (R8G8B8A8_UNORM) template of the same name holding a copy of the
// decoded pixels of `decoded`, so that an image read both ways is decoded once.
foundation::ImageTemplate linear_copy_template(const foundation::ImageTemplate& decoded);

// Decodes the template's bytes, or the file it names, into its decoded pixels,
// which its upload then takes without decoding again; gives why they make no
// image instead (see decode_image_bytes). Throws when a named file cannot be read.
std::optional<std::string> decode_image_template(foundation::ImageTemplate& image_template);

}  // namespace velmora::application
