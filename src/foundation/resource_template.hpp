#pragma once

#include <string>
#include <utility>

namespace velmora::foundation {

enum class TextureType { Color = 0, Depth = 1 };
enum class ImageType { Image2D = 0, Image3D = 1, Cubemap = 2 };
// What the levels below the first hold: the image scaled down, or (for a cube
// map made from a file) its radiance prefiltered with the GGX lobe of rising
// roughness, for the specular image-based light.
enum class MipChain { Downsampled = 0, SpecularRadiance = 1 };
// How a pass uses a resource.
enum class ResourceUsage { Read = 0, Write = 1 };

// A named description of a resource still to be made. Images and buffers made
// from a template carry its name as their debug name.
class ResourceTemplate {
 public:
  virtual ~ResourceTemplate() = default;

  std::string name;

 protected:
  explicit ResourceTemplate(std::string template_name) : name(std::move(template_name)) {}
  ResourceTemplate(const ResourceTemplate&) = default;
  ResourceTemplate(ResourceTemplate&&) = default;
  ResourceTemplate& operator=(const ResourceTemplate&) = default;
  ResourceTemplate& operator=(ResourceTemplate&&) = default;
};

}  // namespace velmora::foundation
