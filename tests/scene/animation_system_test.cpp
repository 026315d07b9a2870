#include "application/scene/animation_system.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/repository.hpp"
#include "foundation/user_input.hpp"

namespace velmora::application {
namespace {

using foundation::AnimationComponent;
using foundation::Entity;
using foundation::RotationKeyframe;
using foundation::TransformComponent;
using foundation::TranslationKeyframe;

constexpr float kHalfPi = 1.57079632679f;

class AnimationSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { system_.init(nullptr, nullptr, &repository_, nullptr); }

  // An entity whose transform starts away from every key, so a write shows.
  TransformComponent& add_transform(Entity entity) {
    TransformComponent transform;
    transform.position = glm::vec3(9.0f, 9.0f, 9.0f);
    transform.rotation = glm::angleAxis(1.0f, glm::vec3(1, 0, 0));
    return repository_.transform_components.emplace(entity, transform).first;
  }

  AnimationComponent& add_animation(Entity entity, std::vector<TranslationKeyframe> translation,
                                    std::vector<RotationKeyframe> rotation = {}) {
    AnimationComponent animation;
    animation.translation.keys = std::move(translation);
    animation.rotation.keys = std::move(rotation);
    return repository_.animation_components.emplace(entity, animation).first;
  }

  void update(float delta_time) { system_.update(delta_time, input_, 1.0f); }

  foundation::Repository repository_;
  foundation::UserInput input_;
  AnimationSystem system_;
};

const std::vector<TranslationKeyframe> kSlide = {{0.0f, {0.0f, 0.0f, 0.0f}, 0}, {1.0f, {2.0f, 0.0f, 0.0f}, 0}};

TEST_F(AnimationSystemTest, FirstTwoUpdatesDoNothingThenTheChannelAdvancesByTheFrameTime) {
  TransformComponent& transform = add_transform(1);
  AnimationComponent& animation = add_animation(1, kSlide);

  update(0.25f);
  update(0.25f);
  EXPECT_EQ(transform.position, glm::vec3(9.0f, 9.0f, 9.0f));
  EXPECT_EQ(animation.translation.current_time, 0.0f);

  for (float x : {0.5f, 1.0f, 1.5f, 2.0f}) {
    update(0.25f);
    EXPECT_FLOAT_EQ(transform.position.x, x);
    EXPECT_EQ(transform.position.y, 0.0f);
    EXPECT_EQ(transform.position.z, 0.0f);
  }
  EXPECT_FLOAT_EQ(animation.translation.current_time, 1.0f);
  EXPECT_EQ(system_.update_count(), 6u);
}

TEST_F(AnimationSystemTest, LoopingChannelWrapsToZeroPastItsLastKey) {
  TransformComponent& transform = add_transform(1);
  AnimationComponent& looping = add_animation(1, kSlide);
  add_transform(2);
  AnimationComponent& once = add_animation(2, kSlide);
  once.loop = false;

  update(0.0f);
  update(0.0f);
  update(0.75f);
  update(0.5f);  // t = 1.25: past the end, the last pose holds
  EXPECT_FLOAT_EQ(transform.position.x, 2.0f);
  EXPECT_EQ(looping.translation.current_time, 0.0f);
  EXPECT_FLOAT_EQ(once.translation.current_time, 1.25f);

  update(0.25f);  // restarted
  EXPECT_FLOAT_EQ(transform.position.x, 0.5f);
  EXPECT_FLOAT_EQ(looping.translation.current_time, 0.25f);
  EXPECT_FLOAT_EQ(once.translation.current_time, 1.5f);
}

TEST_F(AnimationSystemTest, ChannelsWithFewerThanTwoKeysAreLeftAlone) {
  const TransformComponent& transform = add_transform(1);
  const TransformComponent before = transform;
  AnimationComponent& animation =
      add_animation(1, {{0.0f, {1.0f, 2.0f, 3.0f}, 0}}, {{0.0f, glm::angleAxis(kHalfPi, glm::vec3(0, 1, 0)), 0}});
  for (int i = 0; i < 6; ++i) update(0.3f);
  EXPECT_EQ(transform.position, before.position);
  EXPECT_EQ(transform.rotation, before.rotation);
  EXPECT_EQ(animation.translation.current_time, 0.0f);
  EXPECT_EQ(animation.rotation.current_time, 0.0f);
}

TEST_F(AnimationSystemTest, RotationMidpointBetweenIdentityAndQuarterTurnAboutY) {
  const TransformComponent& transform = add_transform(1);
  const glm::quat quarter = glm::angleAxis(kHalfPi, glm::vec3(0, 1, 0));
  AnimationComponent& animation = add_animation(1, {}, {{0.0f, glm::identity<glm::quat>(), 0}, {1.0f, quarter, 0}});
  update(0.0f);
  update(0.0f);
  update(0.5f);
  const glm::quat expected = glm::angleAxis(kHalfPi / 2.0f, glm::vec3(0, 1, 0));
  EXPECT_NEAR(transform.rotation.x, expected.x, 1e-6f);
  EXPECT_NEAR(transform.rotation.y, expected.y, 1e-6f);
  EXPECT_NEAR(transform.rotation.z, expected.z, 1e-6f);
  EXPECT_NEAR(transform.rotation.w, expected.w, 1e-6f);
  EXPECT_EQ(transform.position, glm::vec3(9.0f, 9.0f, 9.0f));  // no translation keys
  EXPECT_FLOAT_EQ(animation.rotation.current_time, 0.5f);
}

// Exporters write one orientation as q and -q on neighbouring keys.
TEST_F(AnimationSystemTest, KeysHoldingQAndMinusQKeepQ) {
  const TransformComponent& transform = add_transform(1);
  const glm::quat q = glm::normalize(glm::quat(0.8f, 0.1f, -0.5f, 0.3f));
  add_animation(1, {}, {{0.0f, q, 0}, {1.0f, -q, 0}, {2.0f, q, 0}});
  update(0.0f);
  update(0.0f);
  for (int i = 0; i < 12; ++i) {
    update(0.2f);
    SCOPED_TRACE(i);
    // Either sign is the same orientation; the blend must not drift to the identity.
    EXPECT_NEAR(std::abs(glm::dot(transform.rotation, q)), 1.0f, 1e-5f);
  }
}

// The second key stores its orientation with the sign that makes the dot
// product negative: the channel still turns the 40 degrees between them, not
// the 320 the other way round. Reference: the angle of the played rotation
// from each key.
TEST_F(AnimationSystemTest, RotationKeysOfOppositeSignPlayTheShortWay) {
  const TransformComponent& transform = add_transform(1);
  const float turn = 0.6981317f;  // 40 degrees
  const glm::quat first = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
  const glm::quat second = -(glm::angleAxis(turn, glm::vec3(0, 0, 1)) * first);
  add_animation(1, {}, {{0.0f, first, 0}, {1.0f, second, 0}});
  // The angle of the turn from a to b, whatever their signs (atan2 keeps small angles exact).
  const auto angle = [](const glm::quat& a, const glm::quat& b) {
    const glm::quat d = glm::conjugate(a) * b;
    return 2.0f * std::atan2(glm::length(glm::vec3(d.x, d.y, d.z)), std::abs(d.w));
  };
  update(0.0f);
  update(0.0f);
  for (int i = 1; i <= 4; ++i) {
    update(0.25f);
    SCOPED_TRACE(i);
    EXPECT_NEAR(angle(first, transform.rotation), 0.25f * i * turn, 1e-4f);
    EXPECT_NEAR(angle(transform.rotation, second), (1.0f - 0.25f * i) * turn, 1e-4f);
  }
}

// A STEP sampler holds each key's value until the next key's time.
TEST_F(AnimationSystemTest, StepKeysHoldTheirValueUntilTheNextKey) {
  const TransformComponent& transform = add_transform(1);
  const glm::quat quarter = glm::angleAxis(kHalfPi, glm::vec3(0, 1, 0));
  const glm::quat half = glm::angleAxis(2.0f * kHalfPi, glm::vec3(0, 1, 0));
  constexpr uint32_t step = foundation::interpolation_step;
  AnimationComponent& animation =
      add_animation(1, {{0.0f, {0, 0, 0}, step}, {1.0f, {2, 0, 0}, step}, {2.0f, {5, 0, 0}, step}},
                    {{0.0f, glm::identity<glm::quat>(), step}, {1.0f, quarter, step}, {2.0f, half, step}});
  animation.loop = false;
  update(0.0f);
  update(0.0f);
  struct Expected {
    float delta;  // the frame time that reaches this update
    float x;
    glm::quat rotation;
  };
  // Frame times in binary fractions, so that the times land on the keys exactly.
  const Expected expected[] = {
      {0.25f, 0.0f, glm::identity<glm::quat>()},   // t 0.25
      {0.5f, 0.0f, glm::identity<glm::quat>()},    // t 0.75
      {0.125f, 0.0f, glm::identity<glm::quat>()},  // t 0.875
      {0.125f, 2.0f, quarter},                     // t 1: the second key
      {0.5f, 2.0f, quarter},                       // t 1.5
      {0.375f, 2.0f, quarter},                     // t 1.875
      {0.125f, 5.0f, half},                        // t 2: the last key
      {1.0f, 5.0f, half},                          // past the end
  };
  for (const Expected& e : expected) {
    update(e.delta);
    SCOPED_TRACE(animation.translation.current_time);
    EXPECT_FLOAT_EQ(transform.position.x, e.x);
    EXPECT_NEAR(std::abs(glm::dot(transform.rotation, e.rotation)), 1.0f, 1e-6f);
  }
}

TEST_F(AnimationSystemTest, AnimatedEntityWithoutTransformRaisesComponentNotFound) {
  add_animation(4, kSlide);
  update(0.1f);
  update(0.1f);
  try {
    update(0.1f);
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Component not found");
  }
}

}  // namespace
}  // namespace velmora::application
