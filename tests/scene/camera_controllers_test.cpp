/*
 * Drives the free-fly, orbit and animation cameras through single updates and compares the results
 * with values worked out by hand. A test sets up a camera, fills a UserInput and passes both to
 * the update function with a frame time. Mouse positions are absolute and the camera remembers the
 * last one, so a turn comes from the difference between two updates, and a reused input carries
 * its buttons and position into the next call. Free-fly mouse look ignores the frame time, while
 * orbit drags, zoom and pan scale with it.
 */
#include "application/scene/camera_controllers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace velmora::application {
namespace {

using namespace foundation;

void expect_vec_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The editor camera's controller, looking from (7, 1.8, -7) at the origin.
FreeFlyCamera editor_camera() {
  FreeFlyCamera camera;
  camera.set_up_vector(glm::vec3(0, 1, 0));
  return camera;
}

// The orientation rotates world space into view space, so the rows of its matrix are the view axes
// in world coordinates. glm indexes column first, which makes r[0..2][2] the third row: the
// backward axis, negated here to give forward.
glm::vec3 forward_of(const FreeFlyCamera& c) {
  const glm::mat3 r = glm::mat3_cast(c.orientation);
  return -glm::vec3(r[0][2], r[1][2], r[2][2]);
}

TEST(FreeFlyCamera, DefaultsLookAtTheOrigin) {
  const FreeFlyCamera camera = editor_camera();
  expect_vec_near(forward_of(camera), glm::normalize(-camera.position));
  const glm::mat4 view = camera.get_view_matrix();
  const glm::mat4 look_at = glm::lookAtRH(camera.position, glm::vec3(0), glm::vec3(0, 1, 0));
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(view[c][r], look_at[c][r], 1e-5f);
}

TEST(FreeFlyCamera, SetUpVectorRemovesRollAndKeepsTheViewDirection) {
  FreeFlyCamera camera = editor_camera();
  const glm::vec3 forward = forward_of(camera);
  // Multiplying on the left applies the roll after the world-to-view rotation, so it spins about
  // the line of sight and leaves forward unchanged.
  camera.orientation = glm::angleAxis(0.4f, glm::vec3(0, 0, 1)) * camera.orientation;  // roll in view space
  camera.set_up_vector(glm::vec3(0, 1, 0));
  expect_vec_near(forward_of(camera), forward);
  const glm::mat3 r = glm::mat3_cast(camera.orientation);
  // The first row is the camera's right axis in world space; with no y part it is horizontal.
  const glm::vec3 right(r[0][0], r[1][0], r[2][0]);
  EXPECT_NEAR(right.y, 0.0f, 1e-5f);  // level: no roll
}

TEST(FreeFlyCamera, WPushesAlongTheViewDirection) {
  FreeFlyCamera camera = editor_camera();
  UserInput input;
  input.W = true;
  const glm::vec3 start = camera.position;
  update_free_fly_camera(0.01f, input, camera);
  // velocity = F * 35 * 0.01, then position += velocity * 0.01
  expect_vec_near(camera.velocity, forward_of(camera) * 0.35f);
  expect_vec_near(camera.position, start + forward_of(camera) * 0.0035f, 1e-5f);
}

TEST(FreeFlyCamera, TwoKeysPushDiagonallyHarder) {
  FreeFlyCamera single = editor_camera(), diagonal = editor_camera();
  UserInput w;
  w.W = true;
  UserInput wd = w;
  wd.D = true;
  update_free_fly_camera(0.01f, w, single);
  update_free_fly_camera(0.01f, wd, diagonal);
  // Pushes of two keys are added without normalising: two perpendicular pushes of 0.35 give about
  // 0.495, which is still far below the speed limit.
  EXPECT_NEAR(glm::length(diagonal.velocity) / glm::length(single.velocity), std::sqrt(2.0f), 1e-4f);

  // The limit holds for the resulting velocity.
  for (int i = 0; i < 100; ++i) update_free_fly_camera(0.1f, wd, diagonal);
  EXPECT_NEAR(glm::length(diagonal.velocity), diagonal.max_speed, 1e-4f);
}

// Control multiplies both push and limit by 5, Alt multiplies the push alone by 0.1, and together
// they give 0.5 of the push with the raised limit.
TEST(FreeFlyCamera, ControlBoostsPushAndLimitAltOnlyThePush) {
  struct Case {
    bool ctrl, alt;
    float push_factor, limit;
  };
  const Case cases[] = {{false, false, 1.0f, 10.0f}, {true, false, 5.0f, 50.0f}, {false, true, 0.1f, 10.0f},
                        {true, true, 0.5f, 50.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ctrl " << c.ctrl << " alt " << c.alt);
    UserInput input;
    input.W = true;
    input.LCTRL = c.ctrl;
    input.LALT = c.alt;
    FreeFlyCamera camera = editor_camera();
    update_free_fly_camera(0.01f, input, camera);
    // The largest push here is 1.75, with Control alone, well under its limit of 50, so this
    // measures the push without the clamp.
    EXPECT_NEAR(glm::length(camera.velocity), 35.0f * 0.01f * c.push_factor, 1e-4f);
    // Even the weakest push, Alt alone, adds 35 * 0.5 * 0.1 = 1.75 per update, so 200 updates are
    // ample to reach the limit of 10.
    for (int i = 0; i < 200; ++i) update_free_fly_camera(0.5f, input, camera);
    EXPECT_NEAR(glm::length(camera.velocity), c.limit, 1e-3f);
  }
}

// With no key held, an update removes the fraction k = frame time / damping time of the velocity,
// so 2 becomes 2 * (1 - 0.2) = 1.6. Capping k at 1 keeps a long frame from reversing the motion.
TEST(FreeFlyCamera, DampingSlowsAndStopsWithinDampingTime) {
  FreeFlyCamera camera = editor_camera();
  camera.velocity = glm::vec3(2, 0, 0);
  update_free_fly_camera(0.03f, UserInput{}, camera);  // k = 0.03 / 0.15 = 0.2
  expect_vec_near(camera.velocity, glm::vec3(1.6f, 0, 0));
  update_free_fly_camera(0.15f, UserInput{}, camera);  // k clamps at 1
  EXPECT_EQ(camera.velocity, glm::vec3(0.0f));
}

TEST(FreeFlyCamera, MouseLooksOnlyWithTheRightButtonAndIgnoresTime) {
  FreeFlyCamera camera = editor_camera();
  const glm::quat start = camera.orientation;
  UserInput input;
  input.mouse_position_x = 0.2f;
  input.mouse_position_y = 0.1f;
  update_free_fly_camera(0.01f, input, camera);
  EXPECT_EQ(camera.orientation, start);
  // The position is stored even while the button is up; otherwise the next press would turn the
  // view by all the movement made in between.
  EXPECT_EQ(camera.last_mouse_position, glm::vec2(0.2f, 0.1f));

  // Pressing the button later does not jump: no motion since the last position.
  input.right_mouse_button = true;
  update_free_fly_camera(0.01f, input, camera);
  EXPECT_NEAR(glm::dot(camera.orientation, start), 1.0f, 1e-6f);

  // A motion turns the same with any frame time.
  FreeFlyCamera slow = camera, fast = camera;
  input.mouse_position_x = 0.25f;
  update_free_fly_camera(0.001f, input, slow);
  update_free_fly_camera(1.0f, input, fast);
  // The absolute value is taken because q and -q are the same orientation.
  EXPECT_NEAR(std::abs(glm::dot(slow.orientation, fast.orientation)), 1.0f, 1e-6f);
  // Guards against both copies agreeing only because neither turned.
  EXPECT_LT(std::abs(glm::dot(slow.orientation, start)), 0.9999f);
}

// The heading of a view about the world's y axis, in radians, from its level forward direction.
float heading_of(const FreeFlyCamera& c) {
  const glm::vec3 f = forward_of(c);
  // Zero looks along -z and a quarter turn looks along +x. Straight up or down both arguments
  // vanish, so the heading means something only while the view stays off the poles.
  return std::atan2(f.x, -f.z);
}

float angle_between_headings(float a, float b) {
  // The remainder folds the difference into -pi..pi, so headings of 3.14 and -3.14 count as about
  // 0.003 apart. The 180 degree case needs this, since rounding can put its heading on either side
  // of the seam.
  return std::abs(std::remainder(a - b, glm::two_pi<float>()));
}

TEST(FreeFlyCamera, ADragPastThePoleStopsShortOfItAndKeepsTheHeading) {
  struct Case {
    float heading_degrees;
    float mouse_step;  // per update, in normalised window units; negative is up
  };
  // The last case turns 0.4 * 4.5 = 1.8 radians in one update, more than the quarter turn from
  // level to the pole, so the stop must also hold when a single step would leap over it.
  const Case cases[] = {{0.0f, -0.05f}, {30.0f, -0.05f}, {90.0f, -0.05f}, {135.0f, -0.05f}, {180.0f, -0.05f},
                        {-100.0f, -0.05f}, {135.0f, 0.05f}, {-60.0f, 0.05f}, {-60.0f, -0.4f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "heading " << c.heading_degrees << ", step " << c.mouse_step);
    FreeFlyCamera camera;
    camera.position = glm::vec3(1, 2, 3);
    const float h = glm::radians(c.heading_degrees);
    camera.orientation =
        look_at_orientation(camera.position, camera.position + glm::vec3(std::sin(h), 0.0f, -std::cos(h)), camera.up);
    camera.set_up_vector(camera.up);
    ASSERT_LT(angle_between_headings(heading_of(camera), h), 1e-4f);

    UserInput input;
    input.right_mouse_button = true;
    input.mouse_position_y = 0.5f;
    // Matches the starting mouse position, so the first update turns by one step and not by the
    // whole offset from zero.
    camera.last_mouse_position = glm::vec2(0.0f, 0.5f);
    // 20 steps of 0.05 turn 4.5 radians at the default mouse speed: far past the pole.
    for (int step = 0; step < 20; ++step) {
      input.mouse_position_y += c.mouse_step;
      update_free_fly_camera(0.016f, input, camera);
      // Checked after every step, because a view that tips over the pole shows up as a heading
      // half a turn away.
      EXPECT_LT(angle_between_headings(heading_of(camera), h), 1e-3f) << "step " << step;
    }
    // Rounding can leave y slightly beyond 1, where asin would return NaN.
    const float pitch = std::asin(glm::clamp(forward_of(camera).y, -1.0f, 1.0f));
    EXPECT_NEAR(std::abs(pitch), glm::half_pi<float>() - 0.01f, 1e-3f);
    EXPECT_EQ(pitch > 0.0f, c.mouse_step < 0.0f);  // up looks up
  }
}

TEST(FreeFlyCamera, ASideDragTurnsTheHeadingAboutTheWorldUp) {
  FreeFlyCamera camera = editor_camera();
  const float start_heading = heading_of(camera);
  const float start_pitch = forward_of(camera).y;
  UserInput input;
  input.right_mouse_button = true;
  input.mouse_position_x = 0.1f;  // 0.45 radians to the right
  update_free_fly_camera(0.016f, input, camera);
  // The signed difference is used instead of angle_between_headings, so a turn to the left would
  // fail.
  EXPECT_NEAR(std::remainder(heading_of(camera) - start_heading, glm::two_pi<float>()), 0.45f, 1e-4f);
  // The y of a unit forward vector is the sine of the pitch, so equal values mean a level drag did
  // not tilt the view.
  EXPECT_NEAR(forward_of(camera).y, start_pitch, 1e-5f);
}

OrbitCamera orbit() {
  OrbitCamera camera;
  camera.target = glm::vec3(1, 0, 0);
  camera.distance = 5.0f;
  camera.min_distance = 2.0f;
  camera.max_distance = 8.0f;
  camera.orbit_speed = 2.0f;
  camera.zoom_speed = 10.0f;
  camera.pan_speed = 1.0f;
  return camera;
}

TEST(OrbitCamera, PitchIsClampedOnlyWhileDragging) {
  OrbitCamera camera = orbit();
  camera.pitch = 3.0f;  // set from outside the limit
  UserInput input;
  update_orbit_camera(0.1f, input, camera);
  EXPECT_EQ(camera.pitch, 3.0f);

  input.right_mouse_button = true;
  input.mouse_position_y = 0.5f;
  update_orbit_camera(0.1f, input, camera);
  // The limit is pi/2 - 0.01, just short of the pole, where the view direction would line up with
  // the up axis.
  EXPECT_FLOAT_EQ(camera.pitch, 1.5607964f);

  input.mouse_position_y = -10.0f;  // a long drag down
  // Moves by -10.5, which at speed 2 over one second asks for 21 radians downwards, so the lower
  // limit decides the result.
  update_orbit_camera(1.0f, input, camera);
  EXPECT_FLOAT_EQ(camera.pitch, -1.5607964f);
  EXPECT_EQ(camera.last_mouse_position, glm::vec2(0.0f, -10.0f));
}

TEST(OrbitCamera, YawZoomAndEyePosition) {
  OrbitCamera camera = orbit();
  UserInput input;
  input.right_mouse_button = true;
  input.mouse_position_x = -0.25f;  // yaw -= -0.25 * 2 * 1 = +0.5
  input.scroll = 0.1f;              // distance -= 0.1 * 10 * 1
  update_orbit_camera(1.0f, input, camera);
  EXPECT_FLOAT_EQ(camera.yaw, 0.5f);
  EXPECT_FLOAT_EQ(camera.distance, 4.0f);
  // With zero pitch the eye sits at target + distance * (sin yaw, 0, cos yaw), so a yaw of zero
  // puts it on the +z side.
  expect_vec_near(camera.position, glm::vec3(1, 0, 0) + 4.0f * glm::vec3(std::sin(0.5f), 0, std::cos(0.5f)));

  // Zoom clamps to the limits; a distance outside them stays until the wheel moves.
  input = UserInput{};
  input.mouse_position_x = -0.25f;
  // Would ask for 4 - 100 * 10 = -996, so the distance lands on min_distance.
  input.scroll = 100.0f;
  update_orbit_camera(1.0f, input, camera);
  EXPECT_EQ(camera.distance, 2.0f);
  camera.distance = 20.0f;
  input.scroll = 0.0f;
  update_orbit_camera(1.0f, input, camera);
  EXPECT_EQ(camera.distance, 20.0f);
}

TEST(OrbitCamera, PanMovesTheTargetInTheViewPlane) {
  OrbitCamera camera = orbit();
  update_orbit_camera(0.0f, UserInput{}, camera);  // eye at target + (0, 0, 5)
  UserInput input;
  input.middle_mouse_button = true;
  input.mouse_position_x = 0.5f;  // dx 0.5: target moves along -right
  // The shift is 0.5 * pan speed 1 * 2 seconds = 1 unit along -x, which takes the target from x =
  // 1 to 0.
  update_orbit_camera(2.0f, input, camera);
  // Looking down -z, right is +x.
  expect_vec_near(camera.target, glm::vec3(0, 0, 0));
}

TEST(CameraController, WritesTheTransformOrFollowsIt) {
  TransformComponent transform;
  // Cleared first so that an update which marks the transform dirty would show.
  transform.is_dirty = false;
  CameraController free_fly = editor_camera();
  // A zero frame time with empty input leaves the camera still, so the transform must receive
  // exactly the pose it already had.
  update_camera_controller(free_fly, 0.0f, UserInput{}, transform);
  EXPECT_EQ(transform.position, std::get<FreeFlyCamera>(free_fly).position);
  EXPECT_EQ(transform.rotation, std::get<FreeFlyCamera>(free_fly).orientation);
  EXPECT_FALSE(transform.is_dirty);

  transform.position = glm::vec3(3, 4, 5);
  // glm's constructor takes w first, so this is the identity scaled by 2; the animation camera
  // must normalise what it reads to match the unit quaternion below.
  transform.rotation = glm::quat(2, 0, 0, 0);  // not unit length
  CameraController animated = AnimationCamera{};
  update_camera_controller(animated, 0.0f, UserInput{}, transform);
  EXPECT_EQ(std::get<AnimationCamera>(animated).position, glm::vec3(3, 4, 5));
  EXPECT_EQ(std::get<AnimationCamera>(animated).orientation, glm::identity<glm::quat>());
  EXPECT_FALSE(transform.is_dirty);

  // The view of an animation camera is the inverse of its world placement.
  const glm::mat4 view = controller_view_matrix(animated);
  // The camera's own world position must land on the origin of view space.
  expect_vec_near(glm::vec3(view * glm::vec4(3, 4, 5, 1)), glm::vec3(0));
}

}  // namespace
}  // namespace velmora::application
