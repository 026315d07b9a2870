// The world transform of a scene-graph node, composed down its chain of parents.
#pragma once

#include "foundation/entity.hpp"
#include "foundation/scene_components.hpp"

namespace velmora::foundation {
struct Repository;
}

namespace velmora::application {

// The node's world transform from the local transforms as they stand now, root
// first (only position, rotation and scale are meaningful). Systems that run
// before the transform system's second run in an update (camera, light) use it,
// since the parent cache misses what the GUI changed after the pose was taken.
// An ancestor without a transform counts as the identity.
foundation::TransformComponent node_world_transform(const foundation::Repository& repository,
                                                    foundation::Entity entity);

}  // namespace velmora::application
