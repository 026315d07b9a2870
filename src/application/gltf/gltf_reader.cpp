// Reading a glTF or GLB file into a GltfAsset.
#include "application/gltf/gltf_reader.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "application/gltf/accessor_layout.hpp"
#include "application/gltf/glb_container.hpp"
#include "application/gltf/gltf_file_access.hpp"
#include "application/gltf/gltf_validation.hpp"

namespace velmora::application {
namespace {

using Json = nlohmann::json;

// Turns a .gltf or .glb path into a GltfAsset or an error code. GltfReader::read loads the bytes
// and checks container, nesting, required extensions and version before parse_model hands them to
// tinygltf. The JSON is also parsed into a separate document, because lights and some camera
// fields are taken from there, matched by index with the parser's model. Helpers report bad values
// by throwing Failure, which read catches. Nodes, lights and cameras are built before
// validate_gltf runs on them; image bytes are copied after it, since that copy indexes views and
// buffers without checks.
constexpr std::array<std::string_view, 5> kEnabledExtensions = {
    "KHR_lights_punctual", "KHR_materials_ior", "KHR_materials_clearcoat", "KHR_materials_emissive_strength",
    "KHR_materials_sheen"};

// The parser copies values out of the document recursively; a document nested
// deeper than any glTF needs would exhaust the stack there.
constexpr int kMaxJsonDepth = 128;

// Thrown by the helpers that build the records and caught in GltfReader::read, so those helpers
// may only be called inside its try block.
struct Failure {
  GltfError error;
};

// Scans the raw bytes once, without recursion, counting open brackets outside string literals.
// Only depth is judged here: mismatched brackets can pass and are left for Json::parse to reject.
bool nesting_within_limit(std::span<const std::uint8_t> text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const std::uint8_t c : text) {
    if (in_string) {
      // The byte after a backslash is skipped, so an escaped quote does not end the string and a
      // bracket following it is still not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With the limit at 128, the 129th bracket open at once fails.
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Looks only at extensionsRequired; a missing list passes. Names must match an entry of
// kEnabledExtensions exactly, case included, so an extension that gains support has to be added to
// that table before files requiring it will load.
GltfError check_required_extensions(const Json& document) {
  const auto required = document.find("extensionsRequired");
  if (required == document.end()) return GltfError::None;
  if (!required->is_array()) return GltfError::InvalidGltf;
  for (const auto& name : *required) {
    if (!name.is_string()) return GltfError::InvalidGltf;
    const auto& text = name.get_ref<const std::string&>();
    if (std::find(kEnabledExtensions.begin(), kEnabledExtensions.end(), text) == kEnabledExtensions.end()) {
      return GltfError::UnknownRequiredExtension;
    }
  }
  return GltfError::None;
}

// The digits of a "major.minor" version without their leading zeros, or
// nothing when the text is not of that form.
std::optional<std::pair<std::string_view, std::string_view>> version_numbers(std::string_view text) {
  // Splits at the first dot; a second dot lands in the minor part and fails the digit test, so
  // "2.0.1" gives nothing, as do "2" and "2.". The views returned point into the caller's text.
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view major = text.substr(0, dot);
  std::string_view minor = text.substr(dot + 1);
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(major) || !digits(minor)) return std::nullopt;
  // For a part made only of zeros find_first_not_of gives npos, so min cuts the whole part: "0"
  // becomes empty, while "010" becomes "10".
  major.remove_prefix(std::min(major.find_first_not_of('0'), major.size()));
  minor.remove_prefix(std::min(minor.find_first_not_of('0'), minor.size()));
  return std::pair{major, minor};
}

// A 2.0 reader may load a file only when the lowest version the file says it
// needs (asset.minVersion, when given) is at most 2.0; later minor versions
// may add what a 2.0 reader would get wrong.
GltfError check_min_version(const Json& document, std::string& detail) {
  // A missing or non-object asset passes here, because this check concerns only minVersion.
  const auto asset = document.find("asset");
  if (asset == document.end() || !asset->is_object()) return GltfError::None;
  const auto min_version = asset->find("minVersion");
  if (min_version == asset->end()) return GltfError::None;
  // A version written as a JSON number, such as 2.0 without quotes, is not a string and takes the
  // error path below.
  const auto numbers = min_version->is_string()
                           ? version_numbers(min_version->get_ref<const std::string&>())
                           : std::nullopt;
  if (!numbers) {
    detail = fmt::format("asset.minVersion {} is not a glTF version (major.minor)",
                         min_version->dump(-1, ' ', false, Json::error_handler_t::replace));
    return GltfError::InvalidGltf;
  }
  const auto [major, minor] = *numbers;
  // With leading zeros gone, a major of two or more digits is at least 10, and single digits
  // compare correctly as text. "2.0" gives "2" and an empty minor, which is not later; "2.1" keeps
  // the minor "1" and is; "1.9" stops at the major.
  const bool later = major.size() > 1 || major > "2" || (major == "2" && !minor.empty());
  if (!later) return GltfError::None;
  detail = fmt::format("The file needs glTF {} or later (asset.minVersion); this reader reads glTF 2.0",
                       min_version->get_ref<const std::string&>());
  return GltfError::UnsupportedVersion;
}

// Image loader: keeps the encoded bytes for the texture import to decode. Images
// in buffer views are skipped here, since the parser hands over a pointer into a
// view it has not checked; the reader copies them after validation.
bool keep_encoded_bytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                        const unsigned char* bytes, int size, void*) {
  // Returning true lets the parser carry on without bytes; read_images fills this image in later.
  if (image->bufferView >= 0) return true;
  if (size > 0) image->image.assign(bytes, bytes + size);
  // Marks the stored bytes as still encoded, not as decoded pixels.
  image->as_is = true;
  return true;
}

// The parser writes -1 for an absent index, which becomes empty. Other negative values are errors,
// caught here before the cast could turn them into huge indices. The upper bound is not tested
// here.
std::optional<std::size_t> optional_index(int index) {
  if (index == -1) return std::nullopt;
  if (index < 0) throw Failure{GltfError::IndexOutOfRange};
  return static_cast<std::size_t>(index);
}

// Gives nullptr both for a missing key and for a value that is not an object, so lookups can be
// chained without type checks. The pointer refers into the document and is valid only while that
// lives.
const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// Keeps absent apart from wrong: a missing key is empty, but a present value that is not a number,
// null included, throws.
std::optional<double> optional_double(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (!value) return std::nullopt;
  if (!value->is_number()) throw Failure{GltfError::InvalidGltf};
  return value->get<double>();
}

// Same rules as optional_double, narrowed for the light fields, which are stored as float.
std::optional<float> optional_number(const Json& object, std::string_view name) {
  const std::optional<double> value = optional_double(object, name);
  if (!value) return std::nullopt;
  return saturate_to_float(*value);
}

// The fallback covers only a missing key; a value of the wrong type still throws.
float number_or(const Json& object, std::string_view name, float fallback) {
  return optional_number(object, name).value_or(fallback);
}

// The rotation of a matrix whose columns are `linear`, given its scale
// factors: each column over its factor, and where a factor is 0 (a flattened
// axis) an axis completed from the columns left, so that their turn survives:
// the cross product of the other two, or for one column left the nearest
// axes of the identity made perpendicular to it. Right-handed in every case.
glm::dmat3 rotation_columns(const glm::dmat3& linear, const glm::dvec3& scale) {
  // Starting from the identity gives the answer for a matrix whose three factors are all 0: no
  // rotation.
  glm::dmat3 columns(1.0);
  int kept = -1, left = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (scale[axis] == 0.0) continue;
    // The factor carries its sign, so dividing by a negative one flips the column back and undoes
    // the mirroring.
    columns[axis] = linear[axis] / scale[axis];
    kept = kept < 0 ? axis : kept;
    ++left;
  }
  if (left == 2) {
    const int flat = scale.x == 0.0 ? 0 : scale.y == 0.0 ? 1 : 2;
    // Taking the other two axes in cyclic order keeps the result right-handed: for flat = 1 it is
    // column 2 cross column 0, and z cross x is y.
    const glm::dvec3 across = glm::cross(columns[(flat + 1) % 3], columns[(flat + 2) % 3]);
    if (glm::length(across) > 0.0) {
      columns[flat] = glm::normalize(across);
      return columns;
    }
    left = 1;  // two parallel columns: not a rotation and scale, kept as one
  }
  if (left == 1) {
    const glm::dvec3 u = columns[kept];
    const int next = (kept + 1) % 3, last = (kept + 2) % 3;
    // u has unit length, so at most one component can have a square above 0.5. Picking an axis
    // whose square is at most 0.5 leaves at least half of its squared length after the projection
    // on u is removed, so normalize never divides by something near zero.
    if (u[next] * u[next] < 0.5) {
      glm::dvec3 v(0.0);
      v[next] = 1.0;
      columns[next] = glm::normalize(v - u[next] * u);
      columns[last] = glm::cross(u, columns[next]);
    } else {
      glm::dvec3 w(0.0);
      w[last] = 1.0;
      columns[last] = glm::normalize(w - u[last] * u);
      // The operand order again follows the cycle kept, next, last. With column 0 kept as (0, 1,
      // 0), last becomes (0, 0, 1) and next becomes (-1, 0, 0): a quarter turn about z.
      columns[next] = glm::cross(columns[last], u);
    }
  }
  return columns;
}

// A node matrix as translation, rotation and scale. The scale factors are the
// columns' lengths; a mirroring matrix takes the signs (one negative factor,
// or all three) that leave the smallest rotation, so that it reads as the
// translation, rotation and scale an exporter would have written for it.
GltfTransform matrix_transform(const std::vector<double>& values) {
  // Double precision keeps the squares and the determinant below from overflowing even for the
  // largest finite float entries.
  glm::dmat4 matrix;
  // The file's order is column by column, so value i goes to column i / 4, row i % 4; values 12 to
  // 14 are the translation.
  for (int i = 0; i < 16; ++i) matrix[i / 4][i % 4] = saturate_to_float(values[static_cast<std::size_t>(i)]);
  GltfTransform transform;
  transform.translation = glm::vec3(matrix[3]);
  const glm::dmat3 linear(matrix);
  const glm::dvec3 length(glm::length(linear[0]), glm::length(linear[1]), glm::length(linear[2]));
  glm::dvec3 signs(1.0);
  // A negative determinant means an odd number of mirrored axes, which no rotation can express.
  // The four candidates are all the sign choices with an odd number of negatives, so each leaves a
  // proper rotation.
  if (glm::determinant(linear) < 0.0) {
    double best = -1e300;
    for (const glm::dvec3 candidate :
         {glm::dvec3(-1, 1, 1), glm::dvec3(1, -1, 1), glm::dvec3(1, 1, -1), glm::dvec3(-1, -1, -1)}) {
      // The trace of the rotation left: the larger, the smaller its angle.
      double trace = 0.0;
      for (int axis = 0; axis < 3; ++axis) {
        // Adds the diagonal entry of the column after its length and candidate sign are divided
        // out. For diag(-2, 1, 1) the first candidate gives 1 + 1 + 1 = 3, a rotation of angle 0,
        // and the second gives -1 - 1 + 1 = -1, so the scale becomes (-2, 1, 1).
        if (length[axis] > 0.0) trace += candidate[axis] * linear[axis][axis] / length[axis];
      }
      // Strictly greater, so on a tie the earlier candidate stays, and a single negative factor is
      // preferred to three.
      if (trace > best) {
        best = trace;
        signs = candidate;
      }
    }
  }
  const glm::dvec3 scale = signs * length;
  transform.scale = glm::vec3(saturate_to_float(scale.x), saturate_to_float(scale.y), saturate_to_float(scale.z));
  // The rotation is worked out from the double-precision scale, not from the narrowed
  // transform.scale, and is narrowed last.
  transform.rotation = glm::quat(glm::normalize(glm::quat_cast(rotation_columns(linear, scale))));
  return transform;
}

// A matrix takes precedence: when one is present, the separate translation, rotation and scale are
// not read. Otherwise each part that is empty keeps its identity default, and a part of the wrong
// length throws InvalidTransform.
GltfTransform node_transform(const tinygltf::Node& node) {
  if (!node.matrix.empty()) {
    if (node.matrix.size() != 16) throw Failure{GltfError::InvalidTransform};
    return matrix_transform(node.matrix);
  }
  GltfTransform transform;
  if (!node.translation.empty()) {
    if (node.translation.size() != 3) throw Failure{GltfError::InvalidTransform};
    transform.translation = glm::vec3(saturate_to_float(node.translation[0]), saturate_to_float(node.translation[1]),
                                      saturate_to_float(node.translation[2]));
  }
  if (!node.rotation.empty()) {
    if (node.rotation.size() != 4) throw Failure{GltfError::InvalidTransform};
    // The file stores x, y, z, w while this constructor takes w first: [0, 0, 0, 1] becomes
    // quat(1, 0, 0, 0), the identity.
    transform.rotation = glm::quat(saturate_to_float(node.rotation[3]), saturate_to_float(node.rotation[0]),
                                   saturate_to_float(node.rotation[1]), saturate_to_float(node.rotation[2]));
  }
  if (!node.scale.empty()) {
    if (node.scale.size() != 3) throw Failure{GltfError::InvalidTransform};
    transform.scale =
        glm::vec3(saturate_to_float(node.scale[0]), saturate_to_float(node.scale[1]), saturate_to_float(node.scale[2]));
  }
  return transform;
}

// Produces one record per parser node in the same order, so indices in the file remain valid for
// the result. The light index comes from the raw document at the same position.
std::vector<GltfNode> read_nodes(const tinygltf::Model& model, const Json& document) {
  const Json* raw_nodes = member(document, "nodes");
  std::vector<GltfNode> nodes;
  nodes.reserve(model.nodes.size());
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    const tinygltf::Node& source = model.nodes[i];
    GltfNode node{.name = source.name,
                  .mesh = optional_index(source.mesh),
                  .camera = optional_index(source.camera),
                  .transform = node_transform(source)};
    // A child of -1 is not "absent" as it is for a mesh or camera: it becomes SIZE_MAX, an index
    // that no node list can hold, rather than being dropped.
    for (const int child : source.children) node.children.push_back(optional_index(child).value_or(SIZE_MAX));
    if (raw_nodes && raw_nodes->is_array() && i < raw_nodes->size()) {
      const Json* extensions = member((*raw_nodes)[i], "extensions");
      const Json* punctual = extensions ? member(*extensions, "KHR_lights_punctual") : nullptr;
      if (const Json* light = punctual ? member(*punctual, "light") : nullptr) {
        // Only non-negative integers pass; -1, 1.5 or a string is reported as an index error.
        if (!light->is_number_unsigned()) throw Failure{GltfError::IndexOutOfRange};
        node.light = light->get<std::size_t>();
      }
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// A missing color is white. A present one must be exactly three numbers, since a partial color is
// an error and not filled up.
glm::vec3 color_of(const Json& light) {
  const Json* color = member(light, "color");
  if (!color) return glm::vec3(1.0f);
  if (!color->is_array() || color->size() != 3) throw Failure{GltfError::InvalidGltf};
  glm::vec3 value;
  for (int c = 0; c < 3; ++c) {
    if (!(*color)[static_cast<std::size_t>(c)].is_number()) throw Failure{GltfError::InvalidGltf};
    value[c] = saturate_to_float((*color)[static_cast<std::size_t>(c)].get<double>());
  }
  return value;
}

// Reads the document-level light list in file order, which is the order that the light index of a
// node refers to. A file without the extension or without its list gives an empty vector, not an
// error.
std::vector<GltfLight> read_lights(const Json& document) {
  const Json* extensions = member(document, "extensions");
  const Json* punctual = extensions ? member(*extensions, "KHR_lights_punctual") : nullptr;
  const Json* raw_lights = punctual ? member(*punctual, "lights") : nullptr;
  std::vector<GltfLight> lights;
  if (!raw_lights) return lights;
  if (!raw_lights->is_array()) throw Failure{GltfError::InvalidGltf};
  for (const Json& raw : *raw_lights) {
    const Json* type = member(raw, "type");
    // The type has no fallback: a light without one, or with an unknown one, fails the whole file
    // even though GltfLight has a default.
    if (!type || !type->is_string()) throw Failure{GltfError::InvalidGltf};
    GltfLight light;
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "directional") {
      light.type = GltfLight::Type::Directional;
    } else if (kind == "point") {
      light.type = GltfLight::Type::Point;
    } else if (kind == "spot") {
      light.type = GltfLight::Type::Spot;
    } else {
      throw Failure{GltfError::InvalidGltf};
    }
    // A name that is not a string is ignored, as it does not affect how the light works.
    if (const Json* name = member(raw, "name"); name && name->is_string()) light.name = name->get<std::string>();
    light.color = color_of(raw);
    light.intensity = number_or(raw, "intensity", 1.0f);
    light.range = optional_number(raw, "range");
    // The cone angles are read whenever the spot object exists, whatever the type, and stay empty
    // when it or they are missing.
    if (const Json* spot = member(raw, "spot")) {
      light.inner_cone_angle = optional_number(*spot, "innerConeAngle");
      light.outer_cone_angle = optional_number(*spot, "outerConeAngle");
    }
    lights.push_back(std::move(light));
  }
  return lights;
}

// Takes the required numbers from the parser's model, but aspectRatio and zfar from the raw
// document, where a missing key can be told from a written 0. In glTF a perspective camera without
// zfar has an infinite projection, so that difference matters.
std::vector<GltfCamera> read_cameras(const tinygltf::Model& model, const Json& document) {
  const Json* raw_cameras = member(document, "cameras");
  std::vector<GltfCamera> cameras;
  for (std::size_t i = 0; i < model.cameras.size(); ++i) {
    const tinygltf::Camera& source = model.cameras[i];
    GltfCamera camera{.name = source.name};
    if (source.type == "perspective") {
      // Falls back to nullptr when the raw array has no matching entry; both optional fields then
      // stay empty.
      const Json* raw = raw_cameras && raw_cameras->is_array() && i < raw_cameras->size()
                            ? member((*raw_cameras)[i], "perspective")
                            : nullptr;
      GltfPerspective perspective{.yfov = source.perspective.yfov, .znear = source.perspective.znear};
      if (raw) {
        perspective.aspect_ratio = optional_double(*raw, "aspectRatio");
        perspective.zfar = optional_double(*raw, "zfar");
      }
      camera.projection = perspective;
    } else if (source.type == "orthographic") {
      camera.projection = GltfOrthographic{.xmag = source.orthographic.xmag,
                                           .ymag = source.orthographic.ymag,
                                           .znear = source.orthographic.znear,
                                           .zfar = source.orthographic.zfar};
    } else {
      throw Failure{GltfError::InvalidGltf};
    }
    cameras.push_back(std::move(camera));
  }
  return cameras;
}

// Images, with buffer-view bytes copied from views that validation has checked.
std::vector<GltfImage> read_images(tinygltf::Model& model) {
  std::vector<GltfImage> images;
  images.reserve(model.images.size());
  for (tinygltf::Image& source : model.images) {
    GltfImage image{.name = source.name, .mime_type = source.mimeType};
    // Tested first because keep_encoded_bytes stores nothing for such images. The bytes are
    // copied, since the buffer stays in the model for other views.
    if (source.bufferView >= 0) {
      const auto& view = model.bufferViews[static_cast<std::size_t>(source.bufferView)];
      const auto& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
      const auto begin = data.begin() + static_cast<std::ptrdiff_t>(view.byteOffset);
      image.source =
          ImageBufferView{static_cast<std::size_t>(source.bufferView),
                          std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(view.byteLength))};
    } else if (!source.image.empty()) {
      // Moved, not copied, so that a large image is not held twice.
      image.source = ImageBytes{std::move(source.image)};
    } else if (!source.uri.empty()) {
      // Reached when no bytes were loaded; an image with neither bytes nor URI keeps the monostate
      // source.
      image.source = ImageUri{source.uri};
    }
    source.image.clear();
    images.push_back(std::move(image));
  }
  return images;
}

// Runs tinygltf on either form and maps its outcome to a GltfError. The parser's own error and
// warning texts are not passed on.
GltfError parse_model(std::span<const std::uint8_t> bytes, std::optional<GlbChunks> glb,
                      const std::filesystem::path& base_dir, tinygltf::Model& model) {
  // Declared before the parser and kept for the whole call, because the callbacks hold a pointer
  // to it. Its flags are consulted only when loading fails.
  GltfFileAccess files(base_dir);
  tinygltf::TinyGLTF parser;
  parser.SetImageLoader(&keep_encoded_bytes, nullptr);
  parser.SetFsCallbacks(files.callbacks());
  std::string error;
  std::string warning;
  bool loaded = false;
  try {
    if (glb) {
      // The parser gets the whole container, not the JSON chunk, because it finds the binary chunk
      // itself. NO_REQUIRE turns off its demands for particular top-level sections.
      loaded = parser.LoadBinaryFromMemory(&model, &error, &warning, glb->container.data(),
                                           static_cast<unsigned int>(glb->container.size()), base_dir.string(),
                                           tinygltf::NO_REQUIRE);
    } else {
      loaded =
          parser.LoadASCIIFromString(&model, &error, &warning, reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<unsigned int>(bytes.size()), base_dir.string(), tinygltf::NO_REQUIRE);
    }
  } catch (...) {  // the parser reports some malformed input by throwing
    loaded = false;
  }
  if (loaded) return GltfError::None;
  // Must come before missing_file: read_whole_file sets the missing flag for a refused URI too, so
  // the other order would report InvalidUri cases as MissingExternalBuffer.
  if (files.refused_uri()) return GltfError::InvalidUri;
  if (files.missing_file()) return GltfError::MissingExternalBuffer;
  return GltfError::InvalidGltf;
}

}  // namespace

// Success gives an asset with GltfError::None; a failure gives no asset and the code of the step
// that stopped the read, with a detail text from the version check or validation.
GltfReadResult GltfReader::read(const std::filesystem::path& path) {
  // Owns the storage that glb and json_text point into, so it has to stay alive and unchanged
  // until parsing is done.
  const auto bytes = read_file_bytes(path);
  if (!bytes) return {std::nullopt, GltfError::FileNotReadable};

  std::optional<GlbChunks> glb;
  std::span<const std::uint8_t> json_text(*bytes);
  // The content decides the form, not the file name's extension.
  if (is_glb(*bytes)) {
    glb = read_glb_chunks(*bytes);
    if (!glb) return {std::nullopt, GltfError::InvalidGlb};
    json_text = glb->json;
  }
  // The parser takes its size as unsigned int, and a larger text would be cut by the cast. A
  // container needs no such test, as its length comes from a 32-bit field.
  if (json_text.size() > std::numeric_limits<unsigned int>::max()) return {std::nullopt, GltfError::InvalidGltf};
  // Has to precede parse_model, whose recursive copying is what the depth limit protects.
  if (!nesting_within_limit(json_text)) return {std::nullopt, GltfError::InvalidJson};
  // With exceptions off, malformed text gives a discarded value, tested on the next line.
  const Json document = Json::parse(json_text.begin(), json_text.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return {std::nullopt, GltfError::InvalidJson};
  if (const auto error = check_required_extensions(document); error != GltfError::None) return {std::nullopt, error};
  std::string version_detail;
  if (const auto error = check_min_version(document, version_detail); error != GltfError::None) {
    return {std::nullopt, error, std::move(version_detail)};
  }

  std::error_code fs_error;
  // Made absolute first, because a bare name such as "a.gltf" has an empty parent folder; external
  // URIs are resolved against this one.
  auto base_dir = std::filesystem::absolute(path, fs_error).lexically_normal().parent_path();
  GltfAsset asset;
  asset.file_size = bytes->size();
  if (const auto error = parse_model(json_text, glb, base_dir, asset.model); error != GltfError::None) {
    return {std::nullopt, error};
  }
  try {
    asset.nodes = read_nodes(asset.model, document);
    asset.lights = read_lights(document);
    asset.cameras = read_cameras(asset.model, document);
    std::string detail;
    // Needs the nodes, lights and cameras already in the asset, and has to pass before
    // read_images.
    if (const auto error = validate_gltf(asset, &detail); error != GltfError::None) {
      return {std::nullopt, error, std::move(detail)};
    }
    asset.images = read_images(asset.model);
  } catch (const Failure& failure) {
    return {std::nullopt, failure.error};
  }
  return {std::move(asset), GltfError::None};
}

}  // namespace velmora::application
