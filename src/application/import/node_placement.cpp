// One walk down a file's node hierarchy, turning glTF's node matrices into
// entity transforms and the maps the nodes' mesh copies carry.
#include "application/import/node_placement.hpp"

#include <cmath>
#include <cstddef>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>
#include <utility>

#include "application/gltf/accessor_layout.hpp"

namespace velmora::application {

namespace {

// Below this a map's difference from the identity does not show in a mesh.
constexpr double kMeshTolerance = 1e-5;
// Below this it is rounding: children's origins are left exactly as the file has them.
constexpr double kRoundingTolerance = 1e-12;

// What a parent hands its children: the linear map that its entity's world
// transform leaves of glTF's world matrix, and the signs of the mirrors above.
struct Frame {
  glm::dmat3 map{1.0};
  glm::dvec3 signs{1.0};
  bool plain = true;  // the identity map and no mirror: children's values pass unchanged
};

bool near_identity(const glm::dmat3& m, double tolerance) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      if (!(std::abs(m[c][r] - (c == r ? 1.0 : 0.0)) <= tolerance)) return false;
    }
  }
  return true;
}

bool diagonal(const glm::dmat3& m) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      if (c != r && !(std::abs(m[c][r]) <= kRoundingTolerance)) return false;
    }
  }
  return true;
}

// Floats of a placement, saturating to infinity where a product left their range.
glm::vec3 to_float(const glm::dvec3& v) {
  return {saturate_to_float(v.x), saturate_to_float(v.y), saturate_to_float(v.z)};
}
glm::mat3 to_float(const glm::dmat3& m) { return {to_float(m[0]), to_float(m[1]), to_float(m[2])}; }

// The map on a grid of about a millionth of its size. Maps that glTF's exact
// arithmetic makes equal come out a few ulps apart when each is reached
// through its own rotation (children under one mirror); on the grid they are
// equal bit for bit, which is what lets their nodes share one mesh copy. The
// step is a power of two, so zeros and short binary fractions stay exact, and
// it changes only where the norm passes 2^(k - 1/4), which no exact map's norm
// lies next to. Entries on the grid are floats: |entry| < 2^21 steps.
glm::dmat3 on_grid(const glm::dmat3& m) {
  double norm2 = 0.0;
  for (int c = 0; c < 3; ++c) norm2 += glm::dot(m[c], m[c]);
  if (!(norm2 > 0.0) || !std::isfinite(norm2)) return m;
  const double step = std::ldexp(1.0, static_cast<int>(std::ceil((std::log2(norm2) + 0.5) / 2.0)) - 21);
  glm::dmat3 snapped;
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) snapped[c][r] = std::round(m[c][r] / step) * step;
  }
  return snapped;
}

glm::dvec3 signs_of(const glm::dvec3& v) {
  return {v.x < 0.0 ? -1.0 : 1.0, v.y < 0.0 ? -1.0 : 1.0, v.z < 0.0 ? -1.0 : 1.0};
}

// D R D for the sign matrix D = diag(signs): a rotation about D's image of
// the axis, by the angle times det D.
glm::quat conjugated(const glm::vec3& signs, const glm::quat& q) {
  const float det = signs.x * signs.y * signs.z;
  const glm::vec3 axis = det * signs * glm::vec3(q.x, q.y, q.z);
  return {q.w, axis.x, axis.y, axis.z};
}

glm::dmat3 diagonal_matrix(const glm::dvec3& d) {
  glm::dmat3 m(0.0);
  m[0][0] = d.x;
  m[1][1] = d.y;
  m[2][2] = d.z;
  return m;
}

// The rotation whose -z and +y are where `map` takes them (+y made
// perpendicular), for a light or camera to look along; nothing when the map
// flattens -z.
std::optional<glm::dmat3> aim_of(const glm::dmat3& map) {
  const glm::dvec3 forward = map * glm::dvec3(0.0, 0.0, -1.0);
  if (!(glm::length(forward) > kRoundingTolerance)) return std::nullopt;
  const glm::dvec3 z = -glm::normalize(forward);
  glm::dvec3 y = map * glm::dvec3(0.0, 1.0, 0.0);
  y -= glm::dot(y, z) * z;
  if (!(glm::length(y) > kRoundingTolerance)) {
    y = std::abs(z.y) < 0.9 ? glm::dvec3(0.0, 1.0, 0.0) : glm::dvec3(1.0, 0.0, 0.0);
    y -= glm::dot(y, z) * z;
  }
  y = glm::normalize(y);
  return glm::dmat3(glm::cross(y, z), y, z);
}

NodePlacement place(const GltfNode& node, const Frame& parent, Frame& frame) {
  const GltfTransform& local = node.transform;
  const glm::dvec3 scale(local.scale);
  const glm::dvec3 magnitude = glm::abs(scale);
  const double uniform = (magnitude.x + magnitude.y + magnitude.z) / 3.0;

  // The node's matrix below its parent's map, with the entity's rotation
  // (the node's own conjugated by the parent's signs) and uniform scale taken out.
  glm::dmat3 map = diagonal_matrix(scale);
  if (!parent.plain) {
    const glm::dmat3 rotation = glm::mat3_cast(glm::normalize(glm::dquat(local.rotation)));
    const glm::dmat3 signs = diagonal_matrix(parent.signs);
    map = signs * glm::transpose(rotation) * signs * parent.map * rotation * map;
  }
  if (uniform > 0.0) map /= uniform;  // all three zero: the entity's zero scale hides everything below
  frame.signs = parent.signs * signs_of(scale);

  NodePlacement placement;
  placement.position = parent.plain ? local.translation : to_float(parent.map * glm::dvec3(local.translation));
  placement.rotation = conjugated(glm::vec3(parent.signs), local.rotation);
  placement.scale = saturate_to_float(uniform);
  placement.parent_map = to_float(parent.map);
  placement.parent_signs = glm::vec3(parent.signs);
  if (node.light || node.camera) {
    if (const std::optional<glm::dmat3> aim = aim_of(map); aim && !near_identity(*aim, kRoundingTolerance)) {
      placement.turn = glm::quat(glm::quat_cast(*aim));
      placement.rotation = placement.rotation * placement.turn;
      map = glm::transpose(*aim) * map;
      // A turn by signs alone (a half turn) is one more mirror pair for the children.
      if (diagonal(*aim)) frame.signs *= signs_of(glm::dvec3((*aim)[0][0], (*aim)[1][1], (*aim)[2][2]));
    }
  }
  const bool identity = near_identity(map, kRoundingTolerance);
  frame.map = identity ? glm::dmat3(1.0) : map;
  frame.plain = identity && frame.signs == glm::dvec3(1.0);
  if (!near_identity(map, kMeshTolerance)) placement.mesh_map = to_float(on_grid(map));
  return placement;
}

}  // namespace

std::vector<NodePlacement> place_nodes(const GltfAsset& asset) {
  const std::vector<GltfNode>& nodes = asset.nodes;
  std::vector<bool> is_child(nodes.size(), false);
  for (const GltfNode& node : nodes) {
    for (const std::size_t child : node.children) {
      if (child < nodes.size()) is_child[child] = true;
    }
  }
  std::vector<NodePlacement> placements(nodes.size());
  std::vector<bool> placed(nodes.size(), false);
  // Roots first; a node that no root reaches (the reader rejects cycles) is placed as one.
  std::vector<std::pair<std::size_t, Frame>> pending;
  for (std::size_t i = nodes.size(); i-- > 0;) {
    if (!is_child[i]) pending.emplace_back(i, Frame{});
  }
  for (std::size_t next_unplaced = 0;;) {
    if (pending.empty()) {
      while (next_unplaced < nodes.size() && placed[next_unplaced]) ++next_unplaced;
      if (next_unplaced == nodes.size()) break;
      pending.emplace_back(next_unplaced, Frame{});
    }
    const auto [index, parent] = pending.back();
    pending.pop_back();
    if (placed[index]) continue;
    placed[index] = true;
    Frame frame;
    placements[index] = place(nodes[index], parent, frame);
    for (const std::size_t child : nodes[index].children) {
      if (child < nodes.size() && !placed[child]) pending.emplace_back(child, frame);
    }
  }
  return placements;
}

glm::vec3 placed_translation(const NodePlacement& placement, const glm::vec3& translation) {
  return placement.parent_map * translation;
}

glm::quat placed_rotation(const NodePlacement& placement, const glm::quat& rotation) {
  return conjugated(placement.parent_signs, rotation) * placement.turn;
}

}  // namespace velmora::application
