// The image template made for one glTF image.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "application/gltf/gltf_asset.hpp"
#include "foundation/image_template.hpp"

namespace velmora::application {

// The mipmapped template for one image: its encoded bytes, or the path of a
// local file a URI names; empty when the source gives nothing. An unnamed image
// is named "Image " followed by `image_count`. Throws "Empty file path" for an
// empty URI and "Image file offsets and external files are not supported!" for
// a URI with a scheme other than "file" or with a host.
std::optional<foundation::ImageTemplate> gltf_image_template(const GltfImage& image, size_t image_count);

// Decodes the template's bytes, or the file it names, into its decoded pixels,
// which its upload then takes without decoding again; gives why they make no
// image instead (see decode_image_bytes). Throws when a named file cannot be read.
std::optional<std::string> decode_image_template(foundation::ImageTemplate& image_template);

}  // namespace velmora::application
