// Where a glTF file's nodes go in the scene: each entity's transform, with one
// uniform scale, and the linear map its node's copy of its mesh carries, so
// that the two together give glTF's world matrix of the node.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <vector>

#include "application/gltf/gltf_asset.hpp"

namespace velmora::application {

// A node's share of its file's hierarchy. A parent's mirror and per-axis
// scale cannot live in the entities, which compose translation, rotation and
// one uniform scale; they are carried down instead: the parent's map moves a
// child's origin, the signs of its mirrors conjugate the child's rotation
// (D R D is a rotation for a sign matrix D), and what is left acts on the
// child's mesh and on down.
struct NodePlacement {
  // The entity's local transform.
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  float scale = 1.0f;
  // What the entity's world transform leaves of glTF's world matrix, for the
  // node's mesh vertices; nothing when that is the identity. Rounded to about
  // a millionth of its size, so that maps equal but for rounding are equal.
  std::optional<glm::mat3> mesh_map;
  // How the node's own animation keys, given in its parent's frame, reach the
  // entity: translations through the parent's map, rotations conjugated by the
  // parent's signs and followed by `turn`.
  glm::mat3 parent_map{1.0f};
  glm::vec3 parent_signs{1.0f};
  // A fixed rotation after the node's own: for a light or camera, so that the
  // entity's -z and +y point where the node's matrix points them.
  glm::quat turn{1.0f, 0.0f, 0.0f, 0.0f};
};

// One placement per node of the file, in node order, from one walk down its
// hierarchy. Exact for every static hierarchy; under animation, exact where
// only mirrors lie above a turning node. Below a turning node whose parents
// stretch per axis, the mesh keeps its rest shape while it turns.
std::vector<NodePlacement> place_nodes(const GltfAsset& asset);

// An animation key of the node, as the entity plays it. Linear in the value,
// so a cubic spline's tangents go the same way.
glm::vec3 placed_translation(const NodePlacement& placement, const glm::vec3& translation);
glm::quat placed_rotation(const NodePlacement& placement, const glm::quat& rotation);

}  // namespace velmora::application
