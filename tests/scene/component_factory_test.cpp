/*
 * Checks how ComponentFactory fills a Repository: the ids and names it gives out, the lights,
 * cameras and animations it attaches, parent links and mesh bounds, together with the free
 * function rotation_between. The fixture tests call the factory and then read the stored
 * components back from the same Repository through small lookup helpers; two of them also compare
 * the text printed to stdout. The order of calls matters, because ids count up from 0 and the
 * lights' matrices are appended to one shared list, so expected ids and matrix indices follow from
 * what was created before.
 */
#include "application/scene/component_factory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "foundation/repository.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

// GoogleTest builds a new fixture for each test, so every test starts with an empty repository and
// its first entity gets id 0.
class ComponentFactoryTest : public ::testing::Test {
 protected:
  // Drops the node reference that create_entity also returns and keeps the id. With the default
  // empty name the factory makes up a name from the id.
  Entity make(std::string name = "") {
    return factory_.create_entity(std::move(name), glm::vec3(0.0f), glm::identity<glm::quat>(), 1.0f).first;
  }
  const NodeComponent& node(Entity entity) { return Repository::get_component(repository_.node_components, entity); }
  TransformComponent& transform(Entity entity) {
    return Repository::get_component(repository_.transform_components, entity);
  }
  LightComponent& light(Entity entity) { return Repository::get_component(repository_.light_components, entity); }

  Repository repository_;
  // Holds a pointer to repository_, so it must stay declared after it: members are built in
  // declaration order and destroyed in reverse.
  ComponentFactory factory_{&repository_};
};

// Compares two rotations component by component. A negative dot product means the two quaternions
// lie in opposite hemispheres, so the expected one is negated first; otherwise (0, 0, 1, 0)
// against (0, 0, -1, 0) would fail although both are the same half turn.
void expect_quat_near(const glm::quat& actual, const glm::quat& expected) {
  // q and -q are the same rotation.
  const float sign = glm::dot(actual, expected) < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(actual.x, sign * expected.x, 1e-5f);
  EXPECT_NEAR(actual.y, sign * expected.y, 1e-5f);
  EXPECT_NEAR(actual.z, sign * expected.z, 1e-5f);
  EXPECT_NEAR(actual.w, sign * expected.w, 1e-5f);
}

TEST_F(ComponentFactoryTest, NumbersEntitiesFromZeroAndNamesUnnamedOnes) {
  ::testing::internal::CaptureStdout();
  const auto [first, first_node] =
      factory_.create_entity("", glm::vec3(1, 2, 3), glm::angleAxis(0.5f, glm::vec3(0, 1, 0)), 2.0f);
  const Entity second = make("named");
  const Entity third = make();
  // The match is exact, so anything else printed to stdout since the capture began would fail it.
  // Reading the text also ends the capture.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "created entity 0\ncreated entity 1\ncreated entity 2\n");

  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(third, 2u);
  // Compares addresses, not values: the node returned for entity 0 is the stored one, and it has
  // not moved although two more entities were added since.
  EXPECT_EQ(&first_node, &node(0));
  EXPECT_EQ(node(0).name, "entity_0");
  EXPECT_EQ(node(1).name, "named");
  EXPECT_EQ(node(2).name, "entity_2");

  const NodeComponent& n = node(0);
  EXPECT_TRUE(n.is_dirty);
  EXPECT_EQ(n.parent, no_entity);
  EXPECT_TRUE(n.children.empty());
  EXPECT_TRUE(n.bounds.is_dirty);
  EXPECT_GT(n.bounds.min.x, n.bounds.max.x);  // empty box
  EXPECT_TRUE(n.visible);

  const TransformComponent& t = transform(0);
  EXPECT_TRUE(t.is_dirty);
  EXPECT_EQ(t.position, glm::vec3(1, 2, 3));
  expect_quat_near(t.rotation, glm::angleAxis(0.5f, glm::vec3(0, 1, 0)));
  EXPECT_EQ(t.scale, 2.0f);
  EXPECT_EQ(t.parent_position, glm::vec3(0.0f));
  // All zeros, not the identity (w = 1), and the parent scale below is 0 as well: a new entity's
  // parent fields do not yet describe a usable parent transform.
  EXPECT_EQ(t.parent_rotation, glm::quat(0, 0, 0, 0));
  EXPECT_EQ(t.parent_scale, 0.0f);
}

TEST_F(ComponentFactoryTest, LightNamesCountLightsOfEveryKind) {
  // Takes id 0, the parent of lights made without a target entity. Without it the first light
  // would itself be entity 0, and a link to itself is ignored.
  make("root");
  const Entity directional = factory_.create_directional_light(glm::vec3(1), 10.0f, glm::vec3(0, -1, 0));
  const Entity point = factory_.create_point_light(glm::vec3(1), 5.0f, glm::vec3(0, 6, 0), 100.0f);
  const Entity spot = factory_.create_spot_light(glm::vec3(1), 5.0f, glm::vec3(0, 0, -1), glm::vec3(1, 2, 3), 20.0f,
                                                 0.25f, 0.5f);
  EXPECT_EQ(node(directional).name, "directional_light_1");
  EXPECT_EQ(node(point).name, "point_light_2");
  EXPECT_EQ(node(spot).name, "spot_light_3");

  // Each under the root, in creation order.
  EXPECT_EQ(node(0).children, (std::vector<Entity>{directional, point, spot}));
  EXPECT_EQ(node(spot).parent, 0u);

  EXPECT_EQ(transform(point).position, glm::vec3(0, 6, 0));
  EXPECT_EQ(transform(spot).position, glm::vec3(1, 2, 3));
  EXPECT_EQ(transform(directional).position, glm::vec3(0.0f));

  const LightComponent& s = light(spot);
  EXPECT_EQ(s.type, LightType::Spot);
  // std::get throws when the variant holds another kind of light, so this line also checks that
  // the properties agree with the type field.
  const auto& spot_props = std::get<SpotLight>(s.properties);
  // The angles go in as radians and are stored as cosines, so the narrower inner cone has the
  // larger number: about 0.969 against 0.878.
  EXPECT_FLOAT_EQ(spot_props.inner_cone_cos, std::cos(0.25f));
  EXPECT_FLOAT_EQ(spot_props.outer_cone_cos, std::cos(0.5f));
  EXPECT_EQ(spot_props.range, 20.0f);
  EXPECT_EQ(spot_props.light_view_projection, 7u);  // 1 directional + 6 point entries before it
  EXPECT_EQ(std::get<DirectionalLight>(light(directional).properties).light_view_projection, 0u);
  EXPECT_EQ(light(point).type, LightType::Point);
}

TEST_F(ComponentFactoryTest, PointLightAppendsSixPlaceholderMatricesAndStoresTheFirst) {
  make("root");
  factory_.create_directional_light(glm::vec3(1), 1.0f, glm::vec3(0, 0, -1));
  const Entity point = factory_.create_point_light(glm::vec3(0.5f), 5.0f, glm::vec3(0), 10.0f);
  // One entry from the directional light plus six from the point light. The point light's block
  // therefore starts at index 1, which is the index it stores.
  ASSERT_EQ(repository_.light_view_projections.size(), 7u);
  for (const LightViewProj& entry : repository_.light_view_projections) {
    EXPECT_EQ(entry.view, glm::mat4(1.0f));
    EXPECT_EQ(entry.proj, glm::mat4(1.0f));
  }
  const LightComponent& l = light(point);
  EXPECT_TRUE(l.is_dirty);
  EXPECT_EQ(l.color, glm::vec3(0.5f));
  EXPECT_EQ(l.intensity, 5.0f);
  EXPECT_EQ(std::get<PointLight>(l.properties).light_view_projection, 1u);
  EXPECT_EQ(std::get<PointLight>(l.properties).range, 10.0f);
}

TEST_F(ComponentFactoryTest, LightOnAGivenEntityKeepsItsTransformAndAnExistingLight) {
  make("root");
  const Entity target = factory_.create_entity("lamp", glm::vec3(4, 5, 6), glm::identity<glm::quat>(), 1.0f).first;
  EXPECT_EQ(factory_.create_point_light(glm::vec3(1), 2.0f, glm::vec3(9, 9, 9), 3.0f, target), target);
  // The (9, 9, 9) passed with the light is ignored: a position only applies when the factory makes
  // the entity itself.
  EXPECT_EQ(transform(target).position, glm::vec3(4, 5, 6));
  EXPECT_EQ(node(target).parent, no_entity);  // not linked

  // A second light on the same entity: the first stays, its matrices are still appended.
  EXPECT_EQ(factory_.create_directional_light(glm::vec3(1), 7.0f, glm::vec3(0, 0, 1), target), target);
  EXPECT_EQ(light(target).type, LightType::Point);
  EXPECT_EQ(light(target).intensity, 2.0f);
  // Six from the point light and one from the directional light that was not kept.
  EXPECT_EQ(repository_.light_view_projections.size(), 7u);
  EXPECT_EQ(repository_.node_components.size(), 2u);  // no entity made
  // Turning forward onto (0, 0, 1) would have been a half turn, so an identity rotation shows that
  // the rejected light left the transform alone.
  expect_quat_near(transform(target).rotation, glm::identity<glm::quat>());
}

TEST_F(ComponentFactoryTest, DirectionalLightRotationTurnsForwardOntoTheDirection) {
  make("root");
  const glm::vec3 direction(0.216f, -0.941f, 0.257f);
  const Entity e = factory_.create_directional_light(glm::vec3(1), 1.0f, direction);
  // Compares the turned forward vector and not the quaternion, since any extra roll about the
  // direction would light the scene the same way. The input is about 0.999 long, hence the
  // normalised goal.
  const glm::vec3 forward = transform(e).rotation * glm::vec3(0, 0, -1);
  const glm::vec3 expected = glm::normalize(direction);
  EXPECT_NEAR(forward.x, expected.x, 1e-5f);
  EXPECT_NEAR(forward.y, expected.y, 1e-5f);
  EXPECT_NEAR(forward.z, expected.z, 1e-5f);
}

struct RotationCase {
  glm::vec3 target;
  glm::vec3 source;
  glm::quat expected;  // unused (w = -2) when only the mapping is checked
};

// The target comes first and the source second. glm::quat takes w first, so (0, 0, 1, 0) is a half
// turn about y. That row needs its own axis choice, because opposite vectors have a zero cross
// product and leave the axis open.
TEST(RotationBetween, Table) {
  const glm::vec3 forward(0, 0, -1);
  const RotationCase cases[] = {
      {forward, forward, glm::identity<glm::quat>()},
      {glm::vec3(0, 0, -5), forward, glm::identity<glm::quat>()},  // lengths do not matter
      {glm::vec3(0, 0, 1), forward, glm::quat(0, 0, 1, 0)},        // half turn about y
      {glm::vec3(1, 0, 0), forward, glm::angleAxis(-glm::half_pi<float>(), glm::vec3(0, 1, 0))},
      {glm::vec3(0, 1, 0), forward, glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0))},
      {glm::vec3(3, -2, 7), glm::vec3(-1, 4, 0.5f), glm::quat(-2, 0, 0, 0)},
      {glm::vec3(0.216f, -0.941f, 0.257f), forward, glm::quat(-2, 0, 0, 0)},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "target (" << c.target.x << ", " << c.target.y << ", " << c.target.z
                                      << ") source (" << c.source.x << ", " << c.source.y << ", " << c.source.z
                                      << ")");
    const glm::quat q = rotation_between(c.target, c.source);
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
    // A unit quaternion's w lies between -1 and 1, so -2 cannot clash with a real expectation.
    if (c.expected.w != -2.0f) expect_quat_near(q, c.expected);
    const glm::vec3 mapped = q * glm::normalize(c.source);
    const glm::vec3 goal = glm::normalize(c.target);
    EXPECT_NEAR(mapped.x, goal.x, 1e-4f);
    EXPECT_NEAR(mapped.y, goal.y, 1e-4f);
    EXPECT_NEAR(mapped.z, goal.z, 1e-4f);
  }
}

TEST_F(ComponentFactoryTest, LinkIgnoresSelfLinksAndMissingNodesAndKeepsEarlierParents) {
  const Entity a = make(), b = make(), c = make();
  factory_.link_entity_to_parent(a, a);
  EXPECT_TRUE(node(a).children.empty());
  EXPECT_EQ(node(a).parent, no_entity);
  // Id 42 was never created. A link with either end missing changes neither node, so no half-made
  // link is left behind.
  factory_.link_entity_to_parent(a, 42);
  factory_.link_entity_to_parent(42, a);
  EXPECT_EQ(node(a).parent, no_entity);
  EXPECT_TRUE(node(a).children.empty());

  factory_.link_entity_to_parent(c, a);
  factory_.link_entity_to_parent(c, b);
  // Linking again overwrites the child's single parent field but does not remove it from the
  // earlier parent's list, so c is listed under both a and b while its parent is b.
  EXPECT_EQ(node(a).children, std::vector<Entity>{c});
  EXPECT_EQ(node(b).children, std::vector<Entity>{c});
  EXPECT_EQ(node(c).parent, b);
}

// Builds a surface with only its bounds set, which is all that the mesh bounds are worked out from
// here.
MeshSurface surface(glm::vec3 center, float radius, glm::vec3 min, glm::vec3 max) {
  MeshSurface s;
  s.sphere.center = center;
  s.sphere.radius = radius;
  s.aabb.min = min;
  s.aabb.max = max;
  return s;
}

TEST_F(ComponentFactoryTest, MeshBoundsCoverItsSurfaces) {
  ::testing::internal::CaptureStdout();
  factory_.create_mesh({surface(glm::vec3(0), 1.0f, glm::vec3(-1), glm::vec3(1)),
                        surface(glm::vec3(2, 0, 0), 1.0f, glm::vec3(1, -1, -1), glm::vec3(3, 1, 1))},
                       "");
  factory_.create_mesh({surface(glm::vec3(0, 1, 0), 0.5f, glm::vec3(-0.5f, 0.5f, -0.5f), glm::vec3(0.5f, 1.5f, 0.5f)),
                        surface(glm::vec3(0, -3, 0), 2.0f, glm::vec3(-2, -5, -2), glm::vec3(2, -1, 2))},
                       "pair");
  factory_.create_mesh({}, "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "created mesh mesh_0, mesh_id 0\ncreated mesh pair, mesh_id 1\ncreated mesh mesh_2, mesh_id 2\n");

  ASSERT_EQ(repository_.meshes.size(), 3u);
  const Mesh& two = repository_.meshes[0];
  EXPECT_EQ(two.name, "mesh_0");
  EXPECT_EQ(two.surfaces.size(), 2u);
  // Midway between the centres at x = 0 and x = 2. Each surface is then 1 away with radius 1,
  // which gives the radius 2 below.
  EXPECT_EQ(two.sphere.center, glm::vec3(1, 0, 0));
  EXPECT_FLOAT_EQ(two.sphere.radius, 2.0f);
  EXPECT_EQ(two.aabb.min, glm::vec3(-1));
  EXPECT_EQ(two.aabb.max, glm::vec3(3, 1, 1));
  EXPECT_TRUE(two.sphere.is_dirty && two.aabb.is_dirty);

  // Centre (0, -1, 0); the farther surface: distance 2 + radius 2.
  const Mesh& pair = repository_.meshes[1];
  // The mean of the sphere centres, y = (1 - 3) / 2 = -1, and not the middle of the box, which
  // would be y = -1.75.
  EXPECT_EQ(pair.sphere.center, glm::vec3(0, -1, 0));
  EXPECT_FLOAT_EQ(pair.sphere.radius, 4.0f);
  EXPECT_EQ(pair.aabb.min, glm::vec3(-2, -5, -2));
  EXPECT_EQ(pair.aabb.max, glm::vec3(2, 1.5f, 2));

  const Mesh& empty = repository_.meshes[2];
  // With no surfaces there are no centres to average; the sphere collapses to a point at the
  // origin and the box stays inverted, with min above max.
  EXPECT_EQ(empty.sphere.radius, 0.0f);
  EXPECT_EQ(empty.sphere.center, glm::vec3(0));
  EXPECT_GT(empty.aabb.min.x, empty.aabb.max.x);
}

TEST_F(ComponentFactoryTest, CameraAndAnimationComponents) {
  const Entity e = make();
  const glm::quat orientation = glm::angleAxis(0.3f, glm::vec3(1, 0, 0));
  OrthographicProjection ortho{-2, 2, -1, 1, 0.5f, 50};
  EXPECT_EQ(factory_.add_camera_component(glm::vec3(1, 2, 3), orientation, e, ortho), e);
  const CameraComponent& camera = Repository::get_component(repository_.camera_components, e);
  EXPECT_TRUE(camera.is_dirty);
  EXPECT_EQ(camera.view_matrix, glm::mat4(1.0f));
  EXPECT_EQ(std::get<OrthographicProjection>(camera.projection).left, -2.0f);
  // Cameras added through the factory get an AnimationCamera controller, which carries the
  // position and orientation passed in; the entity's own transform was made at the origin.
  const auto& controller = std::get<AnimationCamera>(camera.controller);
  EXPECT_EQ(controller.position, glm::vec3(1, 2, 3));
  expect_quat_near(controller.orientation, orientation);

  // The lists are translation, rotation and scale, in that order; the differing sizes 2, 0 and 1
  // would expose a mix-up.
  factory_.add_animation_component(e, {{0.0f, glm::vec3(0), 0}, {1.0f, glm::vec3(1), 0}}, {}, {{0.5f, glm::vec3(2), 2}});
  factory_.add_animation_component(e, {}, {}, {});  // kept: the first stays
  const AnimationComponent& animation = Repository::get_component(repository_.animation_components, e);
  EXPECT_EQ(animation.translation.keys.size(), 2u);
  EXPECT_EQ(animation.scale.keys.size(), 1u);
  EXPECT_TRUE(animation.rotation.keys.empty());
  EXPECT_EQ(animation.translation.current_time, 0.0f);
  EXPECT_TRUE(animation.loop);
}

}  // namespace
}  // namespace velmora::application
