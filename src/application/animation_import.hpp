#pragma once

#include "application/component_factory.hpp"
#include "application/gltf_asset.hpp"
#include "foundation/entity.hpp"

namespace velmora::application {

// Turns the file's animations into animation components: one per animated node
// and animation, in channel order, with the node's translation, rotation and
// scale keys. Key times come from each sampler's input, values from its output
// (the middle of each cubic-spline triple), rotations normalised; every key
// carries the sampler's interpolation code (0 linear, 1 cubic spline, 2 step).
// Node indices are shifted by `entity_offset`, the entities that existed before
// the file. Morph-target weights are not imported; a channel naming no sampler,
// node or accessor of the file is skipped.
void import_animations(const GltfAsset& asset, foundation::Entity entity_offset, ComponentFactory& component_factory);

}  // namespace velmora::application
