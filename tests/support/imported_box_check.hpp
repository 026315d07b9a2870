// Checks an imported gltf_box against the place, faces and tangent frame that a
// glTF world matrix gives it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>
#include <string>

#include "application/scene/node_world_transform.hpp"
#include "foundation/repository.hpp"
#include "support/gltf_box.hpp"

namespace velmora::testing {

// A packed snorm-like byte triple as the vertex data holds it, back in -1 to 1.
inline glm::vec3 unpacked_direction(const std::uint8_t* bytes) {
  return glm::vec3(bytes[0], bytes[1], bytes[2]) * (1.0f / 127.5f) + (0.5f / 127.5f - 1.0f);
}

// The entity's mesh moved by the entity's world transform, as the engine
// composes it: every vertex is a corner of the box that `matrix` places, all
// eight are reached, every triangle is counter-clockwise seen from outside
// and its normals point outward, and with `with_normals` its tangent frame
// keeps the file's bitangent.
inline void expect_box_where_matrix_puts_it(const foundation::Repository& repository, foundation::Entity entity,
                                            const glm::dmat4& matrix, bool with_normals, const std::string& what) {
  const foundation::TransformComponent world = application::node_world_transform(repository, entity);
  const auto to_world = [&](const glm::vec3& p) {
    return glm::dvec3(world.position) + glm::dvec3(world.rotation * (world.scale * p));
  };
  std::array<glm::dvec3, 8> corners;
  for (int k = 0; k < 8; ++k) {
    const glm::dvec3 p(k & 1 ? kBoxHigh.x : kBoxLow.x, k & 2 ? kBoxHigh.y : kBoxLow.y, k & 4 ? kBoxHigh.z : kBoxLow.z);
    corners[static_cast<std::size_t>(k)] = glm::dvec3(matrix * glm::dvec4(p, 1.0));
  }
  const glm::dmat3 linear(matrix);
  const glm::dmat3 normal_matrix = glm::transpose(glm::inverse(linear));

  const foundation::MeshComponent* component = repository.mesh_components.find(entity);
  ASSERT_NE(component, nullptr) << what << ": no mesh";
  const foundation::Mesh& mesh = repository.meshes.at(component->mesh);
  std::array<bool, 8> reached{};
  int triangles = 0;
  for (const foundation::MeshSurface& surface : mesh.surfaces) {
    for (std::uint32_t i = 0; i + 2 < surface.index_count; i += 3, ++triangles) {
      glm::dvec3 w[3];
      int corner[3];
      const foundation::GpuVertexData* data[3];
      for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t index = repository.indices.at(surface.first_index + i + k);
        w[k] = to_world(repository.vertex_positions.at(index).position);
        data[k] = &repository.vertex_data.at(index);
        corner[k] = -1;
        for (int c = 0; c < 8; ++c) {
          if (glm::length(w[k] - corners[static_cast<std::size_t>(c)]) < 2e-4) corner[k] = c;
        }
        ASSERT_GE(corner[k], 0) << what << ": a vertex at " << w[k].x << ", " << w[k].y << ", " << w[k].z
                                << ", where the file's matrices put no corner of the box";
        reached[static_cast<std::size_t>(corner[k])] = true;
      }
      // The face all three corners lie on, as the file has it, and its outward normal in the world.
      glm::dvec3 face(0.0);
      for (int axis = 0; axis < 3; ++axis) {
        const int bit = 1 << axis;
        if ((corner[0] & bit) == (corner[1] & bit) && (corner[1] & bit) == (corner[2] & bit)) {
          face[axis] = (corner[0] & bit) ? 1.0 : -1.0;
        }
      }
      ASSERT_NEAR(glm::length(face), 1.0, 1e-9) << what << ": a triangle across the box";
      const glm::dvec3 outward = glm::normalize(normal_matrix * face);
      const std::string at =
          what + " face " + std::to_string(face.x) + ", " + std::to_string(face.y) + ", " + std::to_string(face.z);
      EXPECT_GT(glm::dot(glm::normalize(glm::cross(w[1] - w[0], w[2] - w[0])), outward), 0.999)
          << at << ": clockwise seen from outside";
      for (int k = 0; k < 3; ++k) {
        const glm::dvec3 normal(world.rotation * unpacked_direction(data[k]->normal));
        EXPECT_GT(glm::dot(normal, outward), 0.99) << at << ": the normal points inward";
        if (!with_normals) continue;
        // The file's tangent runs along the face's u edge with w = +1, so its
        // bitangent is cross(normal, u); both are directions on the surface
        // and move with the matrix, which may shear them apart: the shader's
        // bitangent is the part perpendicular to the tangent.
        const glm::dvec3 u(box_face_u(glm::vec3(face)));
        const glm::dvec3 tangent_expected = glm::normalize(linear * u);
        const glm::dvec3 moved_bitangent = linear * glm::cross(face, u);
        const glm::dvec3 bitangent_expected =
            glm::normalize(moved_bitangent - glm::dot(moved_bitangent, tangent_expected) * tangent_expected);
        const glm::dvec3 tangent = glm::normalize(glm::dvec3(world.rotation * unpacked_direction(data[k]->tangent)));
        const double handedness = data[k]->tangent[3] >= 128 ? 1.0 : -1.0;
        EXPECT_GT(glm::dot(tangent, tangent_expected), 0.99) << at << ": tangent";
        EXPECT_GT(glm::dot(handedness * glm::cross(normal, tangent), bitangent_expected), 0.98)
            << at << ": bitangent (handedness " << handedness << ")";
      }
    }
  }
  EXPECT_EQ(triangles, 12) << what;
  for (int c = 0; c < 8; ++c)
    EXPECT_TRUE(reached[static_cast<std::size_t>(c)]) << what << ": corner " << c << " missing";
}

}  // namespace velmora::testing
