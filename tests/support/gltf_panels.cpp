/*
 * Builds a glTF scene in two phases: the add calls only record textures, panels and materials in
 * member vectors, and write turns them into the JSON file, one binary buffer and numbered PNG
 * images in the same folder. The panel and material vectors run in parallel, so one index names a
 * panel, its material, its mesh and its node. Texture indices are handed out when a texture is
 * added, so a test can put them into a material before any file exists. Writing changes no state
 * and can be repeated for another path.
 */
#include "support/gltf_panels.hpp"

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/png_bytes.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;
using nlohmann::json;

int GltfPanels::add_texture(std::array<uint8_t, 4> rgba) {
  std::vector<unsigned char> texels;
  // Four copies of the texel fill the 2 by 2 image, 16 bytes in all.
  for (int i = 0; i < 4; ++i) texels.insert(texels.end(), rgba.begin(), rgba.end());
  return add_texture(2, 2, std::move(texels));
}

int GltfPanels::add_texture(int width, int height, std::vector<unsigned char> rgba) {
  textures_.push_back({width, height, std::move(rgba)});
  // The index is the position just filled, so the first texture gets 0; write keeps this order for
  // images and textures.
  return static_cast<int>(textures_.size()) - 1;
}

void GltfPanels::add_panel(glm::vec3 centre, float half_size, json material, glm::quat rotation) {
  panels_.push_back({centre, half_size, rotation});
  // A null material is stored too, which keeps materials_[k] lined up with panels_[k].
  materials_.push_back(std::move(material));
}

void GltfPanels::write(const fs::path& path) const {
  // Per panel: four vertices of position, normal and uv, then six u16 indices.
  constexpr size_t kVertexBytes = 4 * (3 + 3 + 2) * sizeof(float), kIndexBytes = 6 * sizeof(uint16_t);
  std::vector<unsigned char> bytes;
  const auto put = [&bytes](const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), p, p + size);
  };
  json views = json::array(), accessors = json::array(), meshes = json::array(), nodes = json::array();
  json materials = json::array();
  // Each panel appends 128 vertex bytes and 12 index bytes, so panel 1 starts at byte 140. Both
  // sizes are multiples of 4, which keeps the float data of every panel aligned as glTF requires.
  for (size_t k = 0; k < panels_.size(); ++k) {
    const float h = panels_[k].half_size;
    const size_t offset = bytes.size();
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};  // x, z
    for (const auto& xz : corners) {
      const float position[3] = {xz[0], 0.0f, xz[1]};
      put(position, sizeof(position));
    }
    // The attributes follow one another instead of interleaving: positions fill bytes 0 to 47 of
    // the panel, normals 48 to 95 and uvs 96 to 127. The accessor offsets below depend on this
    // order.
    for (int i = 0; i < 4; ++i) {
      const float normal[3] = {0.0f, 1.0f, 0.0f};
      put(normal, sizeof(normal));
    }
    for (const auto& xz : corners) {
      const float uv[2] = {xz[0] > 0.0f ? 1.0f : 0.0f, xz[1] > 0.0f ? 1.0f : 0.0f};
      put(uv, sizeof(uv));
    }
    // Counter-clockwise seen from +y, glTF's front.
    const uint16_t indices[6] = {3, 2, 1, 3, 1, 0};
    // Triangle 3, 2, 1 runs along +x and then along -z; the cross product of those edges is +y, in
    // agreement with the stored normals.
    put(indices, sizeof(indices));
    const auto first_view = static_cast<int>(views.size());
    views.push_back(json{{"buffer", 0}, {"byteOffset", offset}, {"byteLength", kVertexBytes}});
    views.push_back(json{{"buffer", 0}, {"byteOffset", offset + kVertexBytes}, {"byteLength", kIndexBytes}});
    const auto first_accessor = static_cast<int>(accessors.size());
    // glTF requires min and max on a POSITION accessor. They are in the mesh's own space, before
    // the node's translation and rotation.
    accessors.push_back(json{{"bufferView", first_view}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"},
                             {"min", json::array({-h, 0.0f, -h})}, {"max", json::array({h, 0.0f, h})}});
    accessors.push_back(json{{"bufferView", first_view}, {"byteOffset", 48}, {"componentType", 5126}, {"count", 4},
                             {"type", "VEC3"}});
    accessors.push_back(json{{"bufferView", first_view}, {"byteOffset", 96}, {"componentType", 5126}, {"count", 4},
                             {"type", "VEC2"}});
    accessors.push_back(
        json{{"bufferView", first_view + 1}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}});
    const json attributes = {
        {"POSITION", first_accessor}, {"NORMAL", first_accessor + 1}, {"TEXCOORD_0", first_accessor + 2}};
    json primitive = {{"attributes", attributes}, {"indices", first_accessor + 3}};
    // Null materials are skipped, so the index is the count written so far and not k: with a null
    // material on panel 0 and a real one on panel 1, panel 1 refers to material 0.
    if (!materials_[k].is_null()) {
      primitive["material"] = materials.size();
      materials.push_back(materials_[k]);
    }
    meshes.push_back(json{{"primitives", json::array({primitive})}});
    const glm::vec3 c = panels_[k].centre;
    const glm::quat q = panels_[k].rotation;
    // glTF orders a quaternion x, y, z, w, while glm's constructor takes w first.
    nodes.push_back(json{{"mesh", k},
                         {"translation", json::array({c.x, c.y, c.z})},
                         {"rotation", json::array({q.x, q.y, q.z, q.w})}});
  }

  const std::string stem = path.stem().string();
  json images = json::array(), textures = json::array();
  for (size_t t = 0; t < textures_.size(); ++t) {
    // The stem keeps the images of different glTF files in one folder apart: scene.gltf gets
    // scene_0.png, scene_1.png and so on.
    const std::string name = stem + "_" + std::to_string(t) + ".png";
    const Texture& texture = textures_[t];
    const std::vector<unsigned char> png = encode_png(texture.width, texture.height, texture.rgba);
    std::ofstream(path.parent_path() / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                      static_cast<std::streamsize>(png.size()));
    images.push_back(json{{"uri", name}});
    textures.push_back(json{{"source", t}, {"sampler", 0}});
  }
  const std::string buffer_name = stem + ".bin";
  std::ofstream(path.parent_path() / buffer_name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  json scene_nodes = json::array();
  for (size_t k = 0; k < nodes.size(); ++k) scene_nodes.push_back(k);
  json gltf = {{"asset", json{{"version", "2.0"}}},
               {"scene", 0},
               {"scenes", json::array({json{{"nodes", scene_nodes}}})},
               {"nodes", nodes},
               {"meshes", meshes},
               {"accessors", accessors},
               {"bufferViews", views},
               {"buffers", json::array({json{{"uri", buffer_name}, {"byteLength", bytes.size()}}})},
               {"samplers", json::array({json::object()})}};
  // glTF does not allow empty top-level arrays, so materials, images and textures are left out
  // when there are none.
  if (!materials.empty()) gltf["materials"] = materials;
  if (!images.empty()) {
    gltf["images"] = images;
    gltf["textures"] = textures;
  }
  std::ofstream file(path);
  file << gltf.dump(2);
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace velmora::testing
