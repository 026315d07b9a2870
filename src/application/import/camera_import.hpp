// A file's cameras as the engine's projections, with the values glTF forbids
// taken to the nearest valid ones.
#pragma once

#include <vector>

#include "application/gltf/gltf_asset.hpp"
#include "application/scene/camera_projection.hpp"

namespace velmora::application {

// The projection of each camera, in file order: perspective with an aspect
// ratio of 1 when the file gives none, orthographic from -mag to +mag. A
// perspective without a far plane (an infinite projection) is drawn to 1000,
// or to kDefaultFarOverNear times its near plane where that lies further; one
// whose far plane lies more than kMaxFarOverNear times its near one is drawn
// to that depth.
//
// A value glTF forbids is replaced, and one line per camera names it (by its
// name, or its index when it has none), each field and what it became; the
// same line says what a valid camera is drawn with where that is not the
// file's values (an infinite projection's far plane among them). The order of
// the planes and the field of view's bound are judged on the file's numbers:
// a far plane beyond the near one that rounds to the same float is stored as
// the next float beyond it and drawn as planes that nearly meet are, and a
// field of view below pi that rounds to pi as the largest float below pi. A
// number too large for a float reads as infinite, which glTF forbids too.
// - perspective: an aspect ratio that is not a finite positive number reads
//   as absent, and so does such a far plane; a field of view outside (0, pi)
//   is held within kMinFieldOfView..kMaxFieldOfView; a near plane that is not
//   a finite positive number becomes 1e-4 of the far one, and a far plane not
//   beyond the near one 1e4 times the near one, the ratio of the editor's
//   default planes;
// - orthographic: a magnification of 0 or infinity takes the other's size (1
//   if that one is no better); a near plane below 0 or infinite becomes 0, and
//   a far plane not beyond the near one, or infinite, lies 1000 beyond it.
std::vector<CameraProjection> import_cameras(const std::vector<GltfCamera>& cameras);

}  // namespace velmora::application
