// Validation of what the glTF parser leaves unchecked.
#pragma once

#include <string>

#include "application/gltf/gltf_asset.hpp"
#include "application/gltf/gltf_error.hpp"

namespace velmora::application {

// Checks what the parser leaves unchecked, so that the importer can index freely:
// every object index (node, child, mesh, camera, light, material, texture, image,
// sampler, accessor, buffer view, buffer, animation sampler), every byte range
// (views inside their buffers, accessors and sparse data inside their views,
// sparse targets inside their accessor), every primitive's index values against
// its vertex count, and the node forest (at most one parent, no cycle).
// An accessor without a buffer view reads as zeros that no byte of the file
// backs: its elements may take no more bytes than the file and its buffers
// hold, so that a small file cannot make the reader reserve gigabytes.
// Gives the first problem found, or GltfError::None; `detail`, when given, is
// set to a sentence on accessor problems.
GltfError validate_gltf(const GltfAsset& asset, std::string* detail = nullptr);

// The node checks alone: child indices in range, no node listed twice as a child,
// no cycle.
GltfError validate_node_forest(const std::vector<GltfNode>& nodes);

}  // namespace velmora::application
