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
// before the transform system in an update (camera, light) use it, since the
// transform system's parent cache is filled only after them and only for nodes
// marked dirty. An ancestor without a transform counts as the identity.
foundation::TransformComponent node_world_transform(const foundation::Repository& repository,
                                                    foundation::Entity entity);

}  // namespace velmora::application
