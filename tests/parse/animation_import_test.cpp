/*
 * Imports animations from glTF assets built in memory and checks the keys that reach the
 * repository, in some tests by playing them too. The builder packs times and values into one
 * buffer, the fixture's import passes the asset to the loader and returns the printed text, and
 * the tests then look up an entity's component. That component keeps separate translation,
 * rotation and scale channels. Playback tests run these through advance_channel or AnimationSystem
 * and compare the result with the glTF spline formula or with poses worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/trigonometric.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "application/gltf/gltf_asset.hpp"
#include "application/import/asset_loader.hpp"
#include "application/import/node_placement.hpp"
#include "application/scene/animation_system.hpp"
#include "application/scene/component_factory.hpp"
#include "application/scene/keyframe_interpolation.hpp"
#include "foundation/repository.hpp"
#include "foundation/user_input.hpp"

namespace velmora::application {
namespace {

using foundation::AnimationComponent;
using foundation::Entity;

// Builds a glTF asset in memory: one buffer, one view per accessor, float data.
class AnimationAssetBuilder {
 public:
  // Both node arrays get the same length, so a node index is valid in either one. The single
  // buffer must exist before add_floats, which appends to buffers[0].
  explicit AnimationAssetBuilder(std::size_t nodes = 4) {
    asset_.nodes.resize(nodes);
    asset_.model.nodes.resize(nodes);
    asset_.model.buffers.emplace_back();
  }

  // Returns the accessor index. `type` is TINYGLTF_TYPE_SCALAR, _VEC3 or _VEC4.
  int add_floats(const std::vector<float>& values, int type) {
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(type));
    auto& data = asset_.model.buffers[0].data;
    tinygltf::BufferView view;
    view.buffer = 0;
    // The offset is taken before the buffer grows, so each view starts where the earlier data
    // ended. Three times fill bytes 0 to 11, and the nine floats of three vec3 values then start
    // at byte 12.
    view.byteOffset = data.size();
    view.byteLength = values.size() * sizeof(float);
    // Growing may move the bytes, so the copy's target address is only taken afterwards.
    data.resize(data.size() + view.byteLength);
    std::memcpy(data.data() + view.byteOffset, values.data(), view.byteLength);
    asset_.model.bufferViews.push_back(view);

    tinygltf::Accessor accessor;
    accessor.bufferView = static_cast<int>(asset_.model.bufferViews.size() - 1);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = type;
    // Counts elements, not floats: nine floats of VEC3 give 3. Leftover floats that do not fill an
    // element are dropped by the integer division.
    accessor.count = values.size() / static_cast<std::size_t>(components);
    asset_.model.accessors.push_back(accessor);
    return static_cast<int>(asset_.model.accessors.size() - 1);
  }

  // Must come before add_channel, which works on the last animation and would otherwise call
  // back() on an empty vector. The returned reference may dangle once another animation is added.
  tinygltf::Animation& add_animation(const std::string& name) {
    asset_.model.animations.emplace_back();
    asset_.model.animations.back().name = name;
    return asset_.model.animations.back();
  }

  // Adds a sampler and a channel using it to the last animation.
  void add_channel(int node, const std::string& path, const std::vector<float>& times, const std::vector<float>& values,
                   const std::string& interpolation = "LINEAR") {
    // Rotations are quaternions of four floats and the other paths take three, except weights,
    // whose output is made scalar below.
    const int type = path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3;
    tinygltf::AnimationSampler sampler;
    sampler.input = add_floats(times, TINYGLTF_TYPE_SCALAR);
    sampler.output = add_floats(values, path == "weights" ? TINYGLTF_TYPE_SCALAR : type);
    sampler.interpolation = interpolation;
    auto& animation = asset_.model.animations.back();
    animation.samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    // Sampler indices count within their own animation. Every channel gets a fresh sampler, so
    // channel i uses sampler i unless a test changes it afterwards.
    channel.sampler = static_cast<int>(animation.samplers.size() - 1);
    // A node of -1 means the channel has no target.
    channel.target_node = node;
    channel.target_path = path;
    animation.channels.push_back(channel);
  }

  const GltfAsset& asset() const { return asset_; }
  // Lets a test alter the asset after building it, for example to set rest poses or to put in
  // indices that are out of range.
  GltfAsset& asset() { return asset_; }

 private:
  GltfAsset asset_;
};

class AnimationImportTest : public ::testing::Test {
 protected:
  // Imports and returns what was printed.
  std::string import(const GltfAsset& asset, Entity offset = 0) {
    ::testing::internal::CaptureStdout();
    // Placements are worked out from the asset at each call, so changes a test made to the nodes
    // beforehand are taken into account.
    loader_.import_animations(asset, offset, application::place_nodes(asset));
    return ::testing::internal::GetCapturedStdout();
  }

  // The entity is the node index plus the offset given to import. Tests that expect no component
  // at all look at the map instead.
  const AnimationComponent& animation(Entity entity) {
    return foundation::Repository::get_component(repository_.animation_components, entity);
  }

  // Declared before the factory, which takes its address on construction, and so destroyed after
  // it.
  foundation::Repository repository_;
  // The loader keeps no resource allocator here, as importing animations is run with a null one.
  void SetUp() override { loader_.init(nullptr, &repository_, &factory_); }

  ComponentFactory factory_{&repository_};
  AssetLoader loader_;
};

TEST_F(AnimationImportTest, FileWithoutAnimationsPrintsNothingAndAddsNothing) {
  AnimationAssetBuilder builder;
  // Without animations even the "Importing animations" heading is left out.
  EXPECT_EQ(import(builder.asset()), "");
  EXPECT_TRUE(repository_.animation_components.empty());
}

TEST_F(AnimationImportTest, KeysTakeTheSamplerTimesAndValuesInOrder) {
  AnimationAssetBuilder builder;
  builder.add_animation("slide");
  // Three times and nine floats make three vec3 keys, with key i taking floats 3i to 3i + 2.
  builder.add_channel(1, "translation", {0.0f, 0.5f, 2.0f}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(import(builder.asset()), "Importing animations\nImporting animation: slide\n");

  const AnimationComponent& component = animation(1);
  ASSERT_EQ(component.translation.keys.size(), 3u);
  EXPECT_EQ(component.translation.keys[0].time, 0.0f);
  EXPECT_EQ(component.translation.keys[1].time, 0.5f);
  EXPECT_EQ(component.translation.keys[2].time, 2.0f);
  EXPECT_EQ(component.translation.keys[0].value, glm::vec3(1, 2, 3));
  EXPECT_EQ(component.translation.keys[2].value, glm::vec3(7, 8, 9));
  for (const auto& key : component.translation.keys) EXPECT_EQ(key.interpolation, 0u);
  EXPECT_TRUE(component.rotation.keys.empty());
  EXPECT_TRUE(component.scale.keys.empty());
  // A new channel starts at time 0 and its component loops, without the file saying so.
  EXPECT_EQ(component.translation.current_time, 0.0f);
  EXPECT_TRUE(component.loop);
}

struct InterpolationCase {
  std::string name;
  uint32_t code;
};

// Combines the fixture with a parameter, so that each interpolation name runs against a fresh
// repository.
class InterpolationCodeTest : public AnimationImportTest, public ::testing::WithParamInterface<InterpolationCase> {};

TEST_P(InterpolationCodeTest, EveryKeyCarriesTheSamplersCode) {
  AnimationAssetBuilder builder;
  builder.add_animation("a");
  // Two times with two plain values suit these modes. CUBICSPLINE is not among them, as it would
  // need three output elements for each key, six here.
  builder.add_channel(0, "scale", {0.0f, 1.0f}, {1, 1, 1, 2, 2, 2}, GetParam().name);
  import(builder.asset());
  const auto& keys = animation(0).scale.keys;
  ASSERT_EQ(keys.size(), 2u);
  for (const auto& key : keys) EXPECT_EQ(key.interpolation, GetParam().code);
}

// STEP has its own code, while names the import does not know fall back to 0, the code of LINEAR.
INSTANTIATE_TEST_SUITE_P(Modes, InterpolationCodeTest,
                         ::testing::Values(InterpolationCase{"LINEAR", 0}, InterpolationCase{"STEP", 2},
                                           InterpolationCase{"SOMETHING", 0}, InterpolationCase{"", 0}));

// Cubic-spline outputs hold (in-tangent, value, out-tangent) per key.
TEST_F(AnimationImportTest, CubicSplineKeysTakeTheMiddleOfEachTripleAndTheTangentsAround) {
  // Eighteen floats make six vec3 elements for two times. Key k owns elements 3k to 3k + 2, so its
  // value is element 3k + 1: element 1 for the first key and element 4 for the second.
  AnimationAssetBuilder builder;
  builder.add_animation("spline");
  builder.add_channel(0, "translation", {0.0f, 1.0f},
                      {-1, -1, -1, 1, 2, 3, 9, 9, 9,  //
                       -2, -2, -2, 4, 5, 6, 8, 8, 8},
                      "CUBICSPLINE");
  import(builder.asset());
  const auto& keys = animation(0).translation.keys;
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].value, glm::vec3(1, 2, 3));
  EXPECT_EQ(keys[1].value, glm::vec3(4, 5, 6));
  EXPECT_EQ(keys[0].interpolation, 1u);
  EXPECT_EQ(keys[1].interpolation, 1u);
  EXPECT_EQ(keys[0].in_tangent, glm::vec3(-1, -1, -1));
  EXPECT_EQ(keys[0].out_tangent, glm::vec3(9, 9, 9));
  EXPECT_EQ(keys[1].in_tangent, glm::vec3(-2, -2, -2));
  EXPECT_EQ(keys[1].out_tangent, glm::vec3(8, 8, 8));
}

// A rotation's tangents are derivatives, kept as the file gives them; only the
// value is normalised.
TEST_F(AnimationImportTest, CubicSplineRotationTangentsAreNotNormalised) {
  // The file orders quaternions x, y, z, w, but the glm::quat constructor takes w first. The
  // in-tangent (0, 0, 3, 0) therefore appears as quat(0, 0, 0, 3), and the value (0, 0, 0, 2) is
  // scaled to the identity.
  AnimationAssetBuilder builder;
  builder.add_animation("spline");
  builder.add_channel(0, "rotation", {0.0f, 1.0f}, {0, 0, 3, 0, 0, 0, 0, 2, 1, 0, 0, 0,  //
                                                    0, 0, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0},
                      "CUBICSPLINE");
  import(builder.asset());
  const auto& keys = animation(0).rotation.keys;
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].in_tangent, glm::quat(0, 0, 0, 3));  // w, x, y, z
  EXPECT_EQ(keys[0].value, glm::quat(1, 0, 0, 0));
  EXPECT_EQ(keys[0].out_tangent, glm::quat(0, 1, 0, 0));
  // A zero tangent stays zero; the identity replaces only a zero value.
  EXPECT_EQ(keys[1].in_tangent, glm::quat(0, 0, 0, 0));
  EXPECT_EQ(keys[1].value, glm::quat(1, 0, 0, 0));
  EXPECT_EQ(keys[1].out_tangent, glm::quat(0, 0, 5, 0));
}

// glTF 2.0, Appendix C: between keys k and k + 1, t_d seconds apart, at
// fraction t, p = (2t^3 - 3t^2 + 1) v_k + t_d (t^3 - 2t^2 + t) b_k
// + (-2t^3 + 3t^2) v_k+1 + t_d (t^3 - t^2) a_k+1, where a cubic-spline
// sampler's output holds (a_k, v_k, b_k) for every key k: in-tangent, value,
// out-tangent. Read straight from those output elements here.
std::vector<float> gltf_spline_sample(const std::vector<float>& times, const std::vector<float>& output, int width,
                                      float time) {
  // Finds the pair of keys around the time and stops at the last pair, so at least two times are
  // needed. For times 0, 0.5 and 2, a time of 0.8 gives k = 1, t_d = 1.5 and t = 0.3 / 1.5 = 0.2.
  std::size_t k = 0;
  while (k + 2 < times.size() && time > times[k + 1]) ++k;
  const float t_d = times[k + 1] - times[k];
  const float t = (time - times[k]) / t_d;
  // Part 0 is the in-tangent, 1 the value and 2 the out-tangent. With width 3, key 1's out-tangent
  // starts at float (1 * 3 + 2) * 3 = 15.
  const auto element = [&](std::size_t key, std::size_t part, int c) {
    return output[(key * 3 + part) * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)];
  };
  std::vector<float> p(static_cast<std::size_t>(width));
  for (int c = 0; c < width; ++c) {
    p[static_cast<std::size_t>(c)] = (2 * t * t * t - 3 * t * t + 1) * element(k, 1, c) +
                                     t_d * (t * t * t - 2 * t * t + t) * element(k, 2, c) +
                                     (-2 * t * t * t + 3 * t * t) * element(k + 1, 1, c) +
                                     t_d * (t * t * t - t * t) * element(k + 1, 0, c);
  }
  return p;
}

// A cubic-spline channel, imported and played, passes through the file's
// spline between every pair of keys: the first key's out-tangent and the
// second's in-tangent, scaled by the interval, which differs per pair. Every
// tangent in the file differs from every other, so a tangent taken from the
// wrong element of a triple, or the wrong key, shows.
TEST_F(AnimationImportTest, CubicSplineChannelsPlayTheFilesSplineBetweenKeys) {
  // The intervals are 0.5 s and 1.5 s. Neither is 1, so playback that forgot to scale the tangents
  // by the interval would miss the expected curve in both.
  const std::vector<float> times = {0.0f, 0.5f, 2.0f};
  const std::vector<float> translations = {-9, 8, 7,  0, 0, 0,   3, -4, 2,  // key 0: in, value, out
                                           6, -5, 1,  1, 2, -1,  -2, 3, 5,  // key 1
                                           4, 4, -3,  2, -1, 3,  5, 6, -7};
  // Quaternions x, y, z, w; the values are unit, the tangents derivatives.
  const std::vector<float> rotations = {9, 9, 9, 9,  0, 0, 0, 1,  0.5f, -1.0f, 0.25f, 0.2f,  //
                                        1.5f, 0.5f, -1.0f, -0.5f,  0, 0.6f, 0, 0.8f,  -2, 1, 0.5f, 1,  //
                                        0.25f, -0.5f, 1.0f, 0.75f,  0.6f, 0, 0, 0.8f,  3, 3, 3, 3};
  AnimationAssetBuilder builder;
  builder.add_animation("spline");
  builder.add_channel(0, "translation", times, translations, "CUBICSPLINE");
  builder.add_channel(0, "rotation", times, rotations, "CUBICSPLINE");
  import(builder.asset());
  const AnimationComponent& component = animation(0);
  ASSERT_EQ(component.translation.keys.size(), 3u);
  ASSERT_EQ(component.rotation.keys.size(), 3u);

  // The first three times fall between keys 0 and 1, the other three between keys 1 and 2.
  for (const float time : {0.1f, 0.3f, 0.45f, 0.8f, 1.25f, 1.9f}) {
    SCOPED_TRACE(::testing::Message() << "at " << time << " s");
    // Playing moves the channel's current time, so each sample works on a fresh copy starting at
    // 0, and the step passed in is also the time reached.
    auto translation = component.translation;
    // If the callback is never called, the NaN stays and fails every comparison below.
    glm::vec3 position(NAN);
    advance_channel(translation, time, /*loop=*/false, blend_translation, [&](const glm::vec3& v) { position = v; });
    const std::vector<float> expected_position = gltf_spline_sample(times, translations, 3, time);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(position[c], expected_position[static_cast<std::size_t>(c)], 1e-4f) << c;

    auto rotation = component.rotation;
    glm::quat played(NAN, NAN, NAN, NAN);
    advance_channel(rotation, time, /*loop=*/false, blend_rotation, [&](const glm::quat& q) { played = q; });
    // Rotations are normalised after the spline.
    const std::vector<float> spline = gltf_spline_sample(times, rotations, 4, time);
    const glm::vec4 expected_rotation = glm::normalize(glm::vec4(spline[0], spline[1], spline[2], spline[3]));
    // Puts the played quaternion into the file's x, y, z, w order. Components are compared one by
    // one, so the opposite sign would fail even though it is the same rotation.
    const glm::vec4 played_xyzw(played.x, played.y, played.z, played.w);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(played_xyzw[c], expected_rotation[c], 1e-4f) << c;
  }
}

// The number of keys follows the input times. Two times with three values drop the third value,
// and three times with one value leave the last two keys without data.
TEST_F(AnimationImportTest, OutputLongerThanInputIsCutAndShorterLeavesZeroKeys) {
  AnimationAssetBuilder builder;
  builder.add_animation("a");
  builder.add_channel(0, "translation", {0.0f, 1.0f}, {1, 1, 1, 2, 2, 2, 3, 3, 3});
  builder.add_channel(0, "scale", {0.0f, 1.0f, 2.0f}, {5, 5, 5}, "STEP");
  import(builder.asset());
  const AnimationComponent& component = animation(0);
  ASSERT_EQ(component.translation.keys.size(), 2u);
  EXPECT_EQ(component.translation.keys[1].value, glm::vec3(2, 2, 2));

  ASSERT_EQ(component.scale.keys.size(), 3u);
  EXPECT_EQ(component.scale.keys[0].value, glm::vec3(5, 5, 5));
  EXPECT_EQ(component.scale.keys[0].interpolation, 2u);
  // Keys without a value keep the time from the input, but their value is zero and their code
  // stays 0 although the sampler says STEP.
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(component.scale.keys[i].value, glm::vec3(0, 0, 0));
    EXPECT_EQ(component.scale.keys[i].interpolation, 0u);
    EXPECT_EQ(component.scale.keys[i].time, static_cast<float>(i));
  }
}

TEST_F(AnimationImportTest, RotationsAreNormalisedWithTheIdentityForZero) {
  AnimationAssetBuilder builder;
  builder.add_animation("spin");
  builder.add_channel(0, "rotation", {0, 1, 2}, {0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 4});
  import(builder.asset());
  const auto& keys = animation(0).rotation.keys;
  ASSERT_EQ(keys.size(), 3u);
  const glm::quat expected[] = {glm::quat(1, 0, 0, 0), glm::quat(1, 0, 0, 0), glm::quat(0.8f, 0, 0.6f, 0)};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(keys[i].value.x, expected[i].x, 1e-6f);
    EXPECT_NEAR(keys[i].value.y, expected[i].y, 1e-6f);
    EXPECT_NEAR(keys[i].value.z, expected[i].z, 1e-6f);
    EXPECT_NEAR(keys[i].value.w, expected[i].w, 1e-6f);
  }
}

// Within one animation the last channel wins and replaces the whole key list: the three earlier
// keys give way to two and are not merged with them.
TEST_F(AnimationImportTest, LaterChannelOfTheSamePathReplacesTheEarlierOne) {
  AnimationAssetBuilder builder;
  builder.add_animation("twice");
  builder.add_channel(2, "translation", {0, 1, 2}, {1, 1, 1, 2, 2, 2, 3, 3, 3});
  builder.add_channel(2, "translation", {0, 4}, {7, 7, 7, 8, 8, 8});
  import(builder.asset());
  const auto& keys = animation(2).translation.keys;
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].value, glm::vec3(7, 7, 7));
  EXPECT_EQ(keys[1].time, 4.0f);
  EXPECT_EQ(keys[1].value, glm::vec3(8, 8, 8));
}

// Node 3 with an offset of 7 becomes entity 10, and nothing is stored under the unshifted index.
TEST_F(AnimationImportTest, TargetsAreShiftedByTheEntityOffset) {
  AnimationAssetBuilder builder;
  builder.add_animation("offset");
  builder.add_channel(3, "translation", {0, 1}, {0, 0, 0, 1, 1, 1});
  import(builder.asset(), 7);
  EXPECT_EQ(repository_.animation_components.size(), 1u);
  EXPECT_TRUE(repository_.animation_components.contains(10));
}

// glTF ignores a channel without a target node (an extension may animate
// something else). Node 0, at rest at (1, 2, 3) or moved by its own keys from
// (0, 0, 0) to (4, 0, 0) in 1 s, is where those put it after 0.5 s of play,
// whichever animation or channel order brings the untargeted keys, which
// would take it from (0, 9, 0) to (0, 9, 8). It took those keys.
struct UntargetedCase {
  const char* name;
  // When false, node 0 should stay at its rest position. own_keys_later may be true only together
  // with this flag: the second animation is added on own_keys_later alone, but the expected
  // position is chosen by own_keys.
  bool own_keys;
  bool own_keys_later;  // in a second animation rather than before the untargeted channel
};

// GoogleTest finds this by argument type and prints the case's name in its messages instead of raw
// bytes.
void PrintTo(const UntargetedCase& c, std::ostream* os) { *os << c.name; }

class UntargetedChannelTest : public AnimationImportTest, public ::testing::WithParamInterface<UntargetedCase> {};

TEST_P(UntargetedChannelTest, NodeZeroKeepsItsOwnKeysOrRest) {
  const UntargetedCase& c = GetParam();
  AnimationAssetBuilder builder(2);
  builder.asset().nodes[0].transform.translation = glm::vec3(1, 2, 3);
  // Entities are created in node order with nothing before them, so node n is entity n and the
  // import needs no offset.
  for (std::size_t n = 0; n < 2; ++n) {
    factory_.create_entity("node", builder.asset().nodes[n].transform.translation, glm::identity<glm::quat>(), 1.0f);
  }
  const std::vector<float> own = {0, 0, 0, 4, 0, 0}, other = {0, 9, 0, 0, 9, 8};
  builder.add_animation("first");
  if (c.own_keys && !c.own_keys_later) builder.add_channel(0, "translation", {0, 1}, own);
  // Goes from the identity to a half turn about y. Half way is a 90 degree turn, whose quaternion
  // has y = sin(45 degrees).
  builder.add_channel(1, "rotation", {0, 1}, {0, 0, 0, 1, 0, 1, 0, 0});
  builder.add_channel(-1, "translation", {0, 1}, other);
  // If node 0 took these keys it would turn about x, which the check on w below would notice.
  builder.add_channel(-1, "rotation", {0, 1}, {0, 0, 0, 1, 1, 0, 0, 0});
  if (c.own_keys_later) {
    builder.add_animation("second");
    builder.add_channel(0, "translation", {0, 1}, own);
  }
  import(builder.asset());

  AnimationSystem system;
  system.init(nullptr, nullptr, &repository_, nullptr);
  // Two idle updates and two that play make 2 * 0.25 = 0.5 s of playback.
  for (int i = 0; i < 4; ++i) system.update(0.25f, foundation::UserInput{}, 1.0f);  // the first two do nothing
  const foundation::TransformComponent& node =
      foundation::Repository::get_component(repository_.transform_components, 0);
  // Half way through its own 1 s of keys from 0 to 4, node 0 is at x = 2.
  const glm::vec3 expected = c.own_keys ? glm::vec3(2, 0, 0) : glm::vec3(1, 2, 3);
  EXPECT_LT(glm::length(node.position - expected), 1e-5f)
      << c.name << ": node 0 at " << node.position.x << ", " << node.position.y << ", " << node.position.z;
  // The absolute value accepts both w = 1 and w = -1, since both mean no rotation.
  EXPECT_GT(std::abs(node.rotation.w), 1.0f - 1e-6f) << c.name << ": node 0 turned";
  // The targeted channel still plays: node 1 is half way through its half turn about y.
  EXPECT_NEAR(foundation::Repository::get_component(repository_.transform_components, 1).rotation.y,
              std::sin(glm::radians(45.0f)), 1e-5f);
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Orders, UntargetedChannelTest,
                         ::testing::Values(UntargetedCase{"AtRest", false, false},
                                           UntargetedCase{"OwnKeysFirst", true, false},
                                           UntargetedCase{"OwnKeysInALaterAnimation", true, true}),
                         [](const ::testing::TestParamInfo<UntargetedCase>& param) {
                           return std::string(param.param.name);
                         });

// Each animated node gets its own keys: a rotation of one node never lands on another.
TEST_F(AnimationImportTest, ChannelsOfDifferentNodesGiveEachNodeItsComponent) {
  // The channels differ in path and in key count, two against three, so keys landing on the wrong
  // node would show.
  AnimationAssetBuilder builder;
  builder.add_animation("two nodes");
  builder.add_channel(2, "rotation", {0, 1}, {0, 0, 0, 1, 0, 1, 0, 0});
  builder.add_channel(0, "translation", {0, 1, 2}, {0, 0, 0, 1, 1, 1, 2, 2, 2});
  import(builder.asset());
  ASSERT_EQ(repository_.animation_components.size(), 2u);
  EXPECT_EQ(animation(2).rotation.keys.size(), 2u);
  EXPECT_TRUE(animation(2).translation.keys.empty());
  EXPECT_EQ(animation(0).translation.keys.size(), 3u);
  EXPECT_TRUE(animation(0).rotation.keys.empty());
}

// Across animations the first one to animate a node wins, the opposite of two channels on the same
// path within one animation. The second name is still printed, but its three keys are not stored.
TEST_F(AnimationImportTest, SecondAnimationOfANodeChangesNothing) {
  AnimationAssetBuilder builder;
  builder.add_animation("first");
  builder.add_channel(1, "translation", {0, 1}, {0, 0, 0, 1, 1, 1});
  builder.add_animation("second");
  builder.add_channel(1, "translation", {0, 1, 2}, {5, 5, 5, 6, 6, 6, 7, 7, 7});
  EXPECT_EQ(import(builder.asset()), "Importing animations\nImporting animation: first\nImporting animation: second\n");
  EXPECT_EQ(animation(1).translation.keys.size(), 2u);
}

// Weights drive morph targets and have no channel of their own in the component, so none of the
// three may pick up their keys.
TEST_F(AnimationImportTest, WeightChannelsAreNotImported) {
  AnimationAssetBuilder builder;
  builder.add_animation("morph");
  builder.add_channel(0, "weights", {0, 1}, {0, 1});
  import(builder.asset());
  const AnimationComponent& component = animation(0);
  EXPECT_TRUE(component.translation.keys.empty());
  EXPECT_TRUE(component.rotation.keys.empty());
  EXPECT_TRUE(component.scale.keys.empty());
}

// The reader refuses such files; the import still never indexes past the arrays.
TEST_F(AnimationImportTest, ChannelsWithOutOfRangeSamplerOrNodeAreSkipped) {
  // Three channels are built valid and then broken one way each: the target node, the sampler
  // index and the sampler's output accessor.
  AnimationAssetBuilder builder(2);
  builder.add_animation("broken");
  builder.add_channel(1, "translation", {0, 1}, {0, 0, 0, 1, 1, 1});
  builder.add_channel(0, "scale", {0, 1}, {1, 1, 1, 2, 2, 2});
  builder.add_channel(1, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1});
  auto& broken = builder.asset().model.animations.back();
  broken.channels[0].target_node = 2;  // the file has nodes 0 and 1
  broken.channels[1].sampler = 9;
  // Sampler 2 belongs to the third channel. Six accessors exist, two per channel, so 99 is past
  // the end.
  broken.samplers[2].output = 99;
  EXPECT_EQ(import(builder.asset()), "Importing animations\nImporting animation: broken\n");
  // A skipped channel must not leave an empty component behind either, although the animation's
  // name has been printed.
  EXPECT_TRUE(repository_.animation_components.empty());
}

}  // namespace
}  // namespace velmora::application
