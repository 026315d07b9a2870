/*
 * Checks how the transform system caches each parent's world transform and merges bounding boxes
 * up the tree. The fixture builds a small hierarchy through the factory, and tests change a
 * transform, set its dirty flag and run update(). To see which nodes an update reached, they first
 * overwrite the cached parent scales with a sentinel and then list the entities where it is gone.
 * One test puts an animation system in front, to check that movement and refresh happen within one
 * step. The last test needs no fixture and compares compose() with plain matrix products.
 */
#include "application/scene/transform_system.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "application/scene/animation_system.hpp"
#include "application/scene/component_factory.hpp"
#include "foundation/repository.hpp"

namespace velmora::application {
namespace {

using namespace foundation;

// A negative scale that none of these scenes can produce. It is stored and read back unchanged, so
// comparing it exactly is sound.
constexpr float sentinel = -123.0f;

// A scene: root 0 with children A (1) and B (2); B has child C (3); D (4)
// is another child of A. A and C carry a mesh of radius 1 at their origin.
class TransformSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStdout();
    // Creation order fixes the ids 0 to 4, which the expected lists of visited entities depend on.
    root_ = make(glm::vec3(0.0f));
    a_ = make(glm::vec3(1, 0, 0));
    b_ = make(glm::vec3(0, 2, 0));
    c_ = make(glm::vec3(0, 0, 3));
    d_ = make(glm::vec3(-4, 0, 0));
    factory_.create_mesh({unit_surface()}, "unit");
    ::testing::internal::GetCapturedStdout();
    factory_.link_entity_to_parent(a_, root_);
    factory_.link_entity_to_parent(b_, root_);
    factory_.link_entity_to_parent(c_, b_);
    factory_.link_entity_to_parent(d_, a_);
    // The 0 is the index of the "unit" mesh created above, the first in the repository.
    repository_.mesh_components.emplace(a_, MeshComponent{true, 0});
    repository_.mesh_components.emplace(c_, MeshComponent{true, 0});
    // Only the repository is supplied. These tests run without a device, so the system must get
    // through init and update on component data alone.
    system_.init(nullptr, nullptr, &repository_, nullptr);
  }

  static MeshSurface unit_surface() {
    MeshSurface s;
    // The sphere and the box describe the same extent here. A test that moves one of them has to
    // know which one the system reads.
    s.sphere.center = glm::vec3(0.0f);
    s.sphere.radius = 1.0f;
    s.aabb.min = glm::vec3(-1);
    s.aabb.max = glm::vec3(1);
    return s;
  }

  Entity make(glm::vec3 position) {
    return factory_.create_entity("", position, glm::identity<glm::quat>(), 1.0f).first;
  }
  TransformComponent& transform(Entity e) { return Repository::get_component(repository_.transform_components, e); }
  NodeComponent& node(Entity e) { return Repository::get_component(repository_.node_components, e); }
  void update() { system_.update(0.016f, UserInput{}, 1.0f); }

  // Marks every cache so that the next update shows which nodes it visited.
  void poison_caches() {
    // Leaves is_dirty alone, so poisoning does not itself cause a visit. Of the cached values only
    // the scale is spoiled; cached positions and rotations stay readable.
    for (auto& [entity, t] : repository_.transform_components) t.parent_scale = sentinel;
  }
  std::vector<Entity> visited() {
    // The result follows the storage order of the components, not the order of the walk.
    std::vector<Entity> result;
    for (auto& [entity, t] : repository_.transform_components)
      if (t.parent_scale != sentinel) result.push_back(entity);
    return result;
  }

  Repository repository_;
  ComponentFactory factory_{&repository_};
  TransformSystem system_;
  Entity root_ = 0, a_ = 0, b_ = 0, c_ = 0, d_ = 0;
};

void expect_vec_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
  // Each axis is checked separately, so a failure shows which one is off.
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(TransformSystemTest, FirstUpdateComputesEveryCacheAndBox) {
  update();
  for (auto& [entity, n] : repository_.node_components) EXPECT_FALSE(n.bounds.is_dirty) << entity;
  for (auto& [entity, t] : repository_.transform_components) EXPECT_FALSE(t.is_dirty) << entity;

  // The root's cache is the identity.
  EXPECT_EQ(transform(root_).parent_position, glm::vec3(0));
  EXPECT_EQ(transform(root_).parent_scale, 1.0f);
  // The cache of C holds the world position of its parent B, not its own, which would be (0, 2,
  // 3).
  EXPECT_EQ(transform(c_).parent_position, glm::vec3(0, 2, 0));

  // A's own unit box at (1, 0, 0) and D's tiny box at (-3, 0, 0).
  expect_vec_near(node(a_).bounds.min, glm::vec3(-3.0001f, -1, -1));
  // A's mesh sets the maximum: 1 + 1 = 2 on x. The minimum above comes from D, at 1 - 4 = -3 less
  // its half-size of 0.0001.
  expect_vec_near(node(a_).bounds.max, glm::vec3(2, 1, 1));
  expect_vec_near(node(d_).bounds.min, glm::vec3(-3.0001f, -0.0001f, -0.0001f));
  expect_vec_near(node(d_).bounds.max, glm::vec3(-2.9999f, 0.0001f, 0.0001f));
  // The root covers everything: C's box at (0, 2, 3).
  expect_vec_near(node(root_).bounds.min, glm::vec3(-3.0001f, -1, -1));
  // Each axis can come from a different node: x = 2 from A's mesh, y = 2 + 1 = 3 and z = 3 + 1 = 4
  // from C's.
  expect_vec_near(node(root_).bounds.max, glm::vec3(2, 3, 4));
}

TEST_F(TransformSystemTest, MovingALeafWalksOnlyItsPathToTheRoot) {
  update();
  poison_caches();
  // C's box now ends at z = 10 + 1 = 11, and B and the root have to grow with it.
  transform(c_).position = glm::vec3(0, 0, 10);
  transform(c_).is_dirty = true;
  update();
  EXPECT_EQ(visited(), (std::vector<Entity>{root_, b_, c_}));
  expect_vec_near(node(c_).bounds.max, glm::vec3(1, 3, 11));
  expect_vec_near(node(b_).bounds.max, glm::vec3(1, 3, 11));
  // The x of 2 still comes from A, so the root's merge must use the stored box of a child that
  // this update did not visit.
  expect_vec_near(node(root_).bounds.max, glm::vec3(2, 3, 11));
  // A's subtree was not visited and kept its box.
  EXPECT_EQ(transform(a_).parent_scale, sentinel);
  expect_vec_near(node(a_).bounds.min, glm::vec3(-3.0001f, -1, -1));
}

TEST_F(TransformSystemTest, MovingAnInnerNodeWalksItsSubtreeAndAncestors) {
  update();
  poison_caches();
  transform(a_).is_dirty = true;
  transform(a_).position = glm::vec3(5, 0, 0);
  update();
  // The root is there as an ancestor and D as a descendant. B and C are neither, so they keep the
  // sentinel.
  EXPECT_EQ(visited(), (std::vector<Entity>{root_, a_, d_}));
  EXPECT_EQ(transform(d_).parent_position, glm::vec3(5, 0, 0));
}

TEST_F(TransformSystemTest, AChangedLeafMarkedFirstDoesNotHideItsAncestorsOtherChildren) {
  // Made leaf first, so its change is taken before its grandparent's: the
  // path walk from the leaf marks the middle node alone.
  const Entity leaf = make(glm::vec3(0.0f));
  const Entity sibling = make(glm::vec3(0.0f));
  const Entity middle = make(glm::vec3(0.0f));
  const Entity top = make(glm::vec3(0.0f));
  factory_.link_entity_to_parent(leaf, middle);
  factory_.link_entity_to_parent(sibling, middle);
  factory_.link_entity_to_parent(middle, top);
  factory_.link_entity_to_parent(top, root_);
  update();

  transform(leaf).position = glm::vec3(0, 1, 0);
  transform(leaf).is_dirty = true;
  transform(top).position = glm::vec3(10, 0, 0);
  transform(top).is_dirty = true;
  update();
  // The sibling was not marked itself; it moves only because top did. A walk down from top that
  // stopped at the already marked middle node would leave this at the old position.
  EXPECT_EQ(transform(sibling).parent_position, glm::vec3(10, 0, 0));
  EXPECT_EQ(transform(leaf).parent_position, glm::vec3(10, 0, 0));
  expect_vec_near(node(sibling).bounds.min, glm::vec3(10 - 0.0001f, -0.0001f, -0.0001f));
  // x is top's 10 and y is the leaf's 1, each plus the 0.0001 half-size of a node without a mesh.
  expect_vec_near(node(middle).bounds.max, glm::vec3(10 + 0.0001f, 1.0001f, 0.0001f));
  for (const auto& [entity, n] : repository_.node_components) EXPECT_FALSE(n.bounds.is_dirty) << entity;
}

TEST_F(TransformSystemTest, NothingChangesWhenNothingIsDirty) {
  update();
  // A camera controller may move an entity without marking it.
  transform(c_).position = glm::vec3(100, 100, 100);
  // A copy, not a reference, since a reference would follow whatever the update wrote and the
  // comparison could not fail.
  const AABB before = node(root_).bounds;
  poison_caches();
  update();
  // The position of C did change, but without its flag the system does not look at it, and the
  // boxes stay as they were.
  EXPECT_TRUE(visited().empty());
  EXPECT_EQ(node(root_).bounds.min, before.min);
  EXPECT_EQ(node(root_).bounds.max, before.max);
}

// What an animation moves is refreshed in the same update, and only that: B's
// subtree and its path to the root, not A's side; a channel holding still past
// its last key refreshes nothing.
TEST_F(TransformSystemTest, AnAnimationRefreshesOnlyWhatItMoves) {
  update();
  AnimationComponent slide;
  // Without looping, time can run past the last key, which the final step of this test needs.
  slide.loop = false;
  // The first key equals B's resting position, so the slide is purely along x, from 0 to 1 in half
  // a second.
  slide.translation.keys = {{0.0f, {0, 2, 0}, interpolation_linear}, {0.5f, {1, 2, 0}, interpolation_linear}};
  repository_.animation_components.emplace(b_, slide);
  AnimationSystem animation;
  animation.init(nullptr, nullptr, &repository_, nullptr);
  // The order matters: the animation marks what it moves, the caches are spoiled after that, and
  // the transform update then shows exactly what it refreshed.
  const auto play = [&](float delta_time) {
    animation.update(delta_time, UserInput{}, 1.0f);
    poison_caches();
    update();
  };
  play(0.25f);
  play(0.25f);  // playback starts on the third update
  play(0.25f);
  EXPECT_EQ(visited(), (std::vector<Entity>{root_, b_, c_}));
  // The third call brings playback to 0.25 s, halfway between the keys, so B is at x = 0.5.
  EXPECT_EQ(transform(c_).parent_position, glm::vec3(0.5f, 2.0f, 0.0f));
  // C sits at (0.5, 2, 3) in the world, and its unit box starts 1 lower on each axis.
  expect_vec_near(node(c_).bounds.min, glm::vec3(-0.5f, 1.0f, 2.0f));
  expect_vec_near(node(root_).bounds.max, glm::vec3(2.0f, 3.0f, 4.0f));

  play(0.25f);  // reaches the last key
  EXPECT_EQ(transform(c_).parent_position, glm::vec3(1.0f, 2.0f, 0.0f));
  play(0.25f);  // past it: the pose holds
  // At 0.75 s the pose equals that of the last step, so the animation must not mark B again.
  EXPECT_TRUE(visited().empty());
}

TEST_F(TransformSystemTest, CachesTheParentsWorldTransformNotItsLocalOne) {
  // Root turned a quarter about z and scaled by 2: B's local (0, 2, 0) lands at (-4, 0, 0).
  transform(root_).rotation = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1));
  transform(root_).scale = 2.0f;
  // Makes B's world scale 2 * 0.5 = 1, which differs from its local 0.5, so caching the local
  // value by mistake would show.
  transform(b_).scale = 0.5f;
  update();
  // The turn takes (0, 2, 0) to (-2, 0, 0), and the root's scale doubles that to (-4, 0, 0).
  expect_vec_near(transform(c_).parent_position, glm::vec3(-4, 0, 0));
  EXPECT_FLOAT_EQ(transform(c_).parent_scale, 1.0f);
  // A rotation is checked by what it does to a vector, because q and -q are the same rotation with
  // different components.
  const glm::vec3 turned = transform(c_).parent_rotation * glm::vec3(1, 0, 0);
  expect_vec_near(turned, glm::vec3(0, 1, 0));
  // The root's own cache stays the identity.
  EXPECT_EQ(transform(root_).parent_position, glm::vec3(0));
  EXPECT_EQ(transform(root_).parent_scale, 1.0f);
  // C at world (-4, 0, 3) with scale 1: its unit box.
  expect_vec_near(node(c_).bounds.min, glm::vec3(-5, -1, 2));
  expect_vec_near(node(c_).bounds.max, glm::vec3(-3, 1, 4));
}

TEST_F(TransformSystemTest, ATurnOf45DegreesWidensTheBoxBySqrt2) {
  // A mesh whose sphere is off-centre, so its local box is (1..3, -1..1, -1..1).
  MeshSurface s = unit_surface();
  // Only the sphere moves; the aabb stays at -1..1. The expected 1..3 on x therefore shows that
  // the system takes the local box from the centre and radius.
  s.sphere.center = glm::vec3(2, 0, 0);
  ::testing::internal::CaptureStdout();
  factory_.create_mesh({s}, "shifted");
  ::testing::internal::GetCapturedStdout();
  const Entity e = make(glm::vec3(0));
  factory_.link_entity_to_parent(e, root_);
  // Index 1 is the "shifted" mesh, since SetUp has already created mesh 0.
  repository_.mesh_components.emplace(e, MeshComponent{true, 1});
  transform(e).rotation = glm::angleAxis(glm::quarter_pi<float>(), glm::vec3(0, 1, 0));
  update();

  // The turned box is the axis-aligned box of the turned corners.
  glm::vec3 lo(1e9f), hi(-1e9f);
  // The three bits of the counter pick the high or low side on x, y and z. Corner 5, binary 101,
  // gives (3, -1, 1).
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 p((corner & 1) ? 3.0f : 1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 4) ? 1.0f : -1.0f);
    const glm::vec3 q = transform(e).rotation * p;
    lo = glm::min(lo, q);
    hi = glm::max(hi, q);
  }
  expect_vec_near(node(e).bounds.min, lo);
  expect_vec_near(node(e).bounds.max, hi);
  const float s2 = std::sqrt(2.0f);
  // A square of side 2 turned by 45 degrees spans 2 * (cos 45 + sin 45) = 2 * sqrt(2), about 2.83.
  // This holds for x and z, while y, the axis of the turn, keeps its 2.
  EXPECT_NEAR(node(e).bounds.max.x - node(e).bounds.min.x, 2.0f * s2, 1e-5f);
  EXPECT_NEAR(node(e).bounds.max.z - node(e).bounds.min.z, 2.0f * s2, 1e-5f);
  EXPECT_NEAR(node(e).bounds.max.y - node(e).bounds.min.y, 2.0f, 1e-5f);
}

TEST_F(TransformSystemTest, EmptyNodeBoxScalesWithTheWorldScale) {
  transform(a_).scale = 10.0f;
  update();
  // D's centre is at 1 + 10 * -4 = -39, and its half-size grows from 0.0001 to 0.001. The
  // tolerance is wider than the default because floats near 39 are coarser, yet still small enough
  // to tell the two half-sizes apart.
  expect_vec_near(node(d_).bounds.min, glm::vec3(-39.001f, -0.001f, -0.001f), 1e-4f);
  expect_vec_near(node(d_).bounds.max, glm::vec3(-38.999f, 0.001f, 0.001f), 1e-4f);
}

TEST(TransformCompose, MatchesTheProductOfMatrices) {
  struct Case {
    glm::vec3 parent_position, local_position;
    glm::quat parent_rotation, local_rotation;
    float parent_scale, local_scale;
  };
  const Case cases[] = {
      {glm::vec3(0), glm::vec3(1, 2, 3), glm::identity<glm::quat>(), glm::identity<glm::quat>(), 1.0f, 1.0f},
      {glm::vec3(5, -1, 2), glm::vec3(1, 0, 0), glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3))),
       glm::angleAxis(-1.2f, glm::vec3(0, 1, 0)), 2.0f, 0.25f},
      {glm::vec3(-3, 4, 0.5f), glm::vec3(-2, 7, 1), glm::angleAxis(3.0f, glm::vec3(0, 0, 1)),
       glm::angleAxis(0.4f, glm::normalize(glm::vec3(-1, 1, 0))), 0.5f, 3.0f},
  };
  // Translation, rotation and uniform scale in this order. Because the scale is uniform, it
  // commutes with the rotation, so the product of two such matrices is again one of this form and
  // a single transform can hold it.
  auto matrix = [](glm::vec3 p, glm::quat r, float s) {
    return glm::translate(glm::mat4(1.0f), p) * glm::mat4_cast(r) * glm::scale(glm::mat4(1.0f), glm::vec3(s));
  };
  for (const Case& c : cases) {
    TransformComponent parent, local;
    parent.position = c.parent_position;
    parent.rotation = c.parent_rotation;
    parent.scale = c.parent_scale;
    local.position = c.local_position;
    local.rotation = c.local_rotation;
    local.scale = c.local_scale;
    // Cleared so that the flag expected below cannot simply have been copied from the local
    // transform.
    local.is_dirty = false;
    const TransformComponent world = TransformSystem::compose(parent, local);
    EXPECT_TRUE(world.is_dirty);
    const glm::mat4 expected = matrix(c.parent_position, c.parent_rotation, c.parent_scale) *
                               matrix(c.local_position, c.local_rotation, c.local_scale);
    // Comparing matrices rather than fields avoids the sign ambiguity of quaternions. In the
    // second case, for example, both sides must carry a scale of 2 * 0.25 = 0.5.
    const glm::mat4 actual = matrix(world.position, world.rotation, world.scale);
    // GLM matrices are indexed by column first, so column 3 holds the translation.
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) EXPECT_NEAR(actual[col][row], expected[col][row], 1e-4f);
  }
}

}  // namespace
}  // namespace velmora::application
