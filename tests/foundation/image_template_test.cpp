/*
 * Checks the settings object that describes an image before it is created: its defaults, what each
 * setter stores or refuses, and what a move carries along. The size and the initial value are
 * variants, so the tests first ask which alternative is held and then read it. Single sequences
 * are written out as plain tests, while a table of cases drives one parameterised test that
 * prepares a template, makes one setter call and compares the message and the state around it. A
 * rule that recurs is that a depth type and pixel contents exclude each other, whichever comes
 * first. Vulkan supplies just enums and structs here; no device is made.
 */
#include "foundation/image_template.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace velmora {
namespace {

using foundation::ImageTemplate;
using foundation::ImageType;
using foundation::TextureType;

TEST(ImageTemplate, NewTemplateIsA2DColourImageOfWindowSizeClearedToOpaqueBlack) {
  const ImageTemplate t("X");
  EXPECT_EQ(t.name, "X");
  EXPECT_EQ(t.image_type, ImageType::Image2D);
  EXPECT_EQ(t.texture_type, TextureType::Color);
  EXPECT_EQ(t.aspect_flags, VK_IMAGE_ASPECT_COLOR_BIT);
  EXPECT_EQ(t.format, VK_FORMAT_R16G16B16A16_SFLOAT);
  EXPECT_FALSE(t.mipmapped);
  // A float in image_size is a scale, while a VkExtent3D is a fixed size. The fatal assertion
  // stops the test before std::get could throw on the wrong alternative.
  ASSERT_TRUE(std::holds_alternative<float>(t.image_size));
  EXPECT_EQ(std::get<float>(t.image_size), 1.0f);
  ASSERT_TRUE(std::holds_alternative<VkClearColorValue>(t.initial_value));
  const auto colour = std::get<VkClearColorValue>(t.initial_value);
  EXPECT_EQ(colour.float32[0], 0.0f);
  EXPECT_EQ(colour.float32[1], 0.0f);
  EXPECT_EQ(colour.float32[2], 0.0f);
  EXPECT_EQ(colour.float32[3], 1.0f);
}

TEST(ImageTemplate, DepthTypeSetsTheDepthAspectAndRefusesEveryInitialValue) {
  ImageTemplate t("Depth");
  t.set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D);
  EXPECT_EQ(t.aspect_flags, VK_IMAGE_ASPECT_DEPTH_BIT);
  EXPECT_EQ(t.format, VK_FORMAT_D32_SFLOAT);
  // The inner braces fill float32, the first member of the VkClearColorValue union.
  EXPECT_THROW(t.set_clear_color({{1, 1, 1, 1}}), std::runtime_error);
  // Pixels would make a colour image behind a depth view.
  const unsigned char bytes[] = {1, 2, 3};
  EXPECT_THROW(t.set_initial_data(bytes, sizeof bytes), std::runtime_error);
  // Both refused calls must leave the default clear colour in place, so the variant still holds
  // its first contents.
  EXPECT_TRUE(std::holds_alternative<VkClearColorValue>(t.initial_value));
  // Back to colour, which takes them.
  t.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Cubemap);
  EXPECT_EQ(t.aspect_flags, VK_IMAGE_ASPECT_COLOR_BIT);
  EXPECT_EQ(t.image_type, ImageType::Cubemap);
  // The same bytes that were refused above are now taken, which shows that the refusal depends on
  // the current type and leaves no lasting mark.
  t.set_initial_data(bytes, sizeof bytes);
  EXPECT_EQ(std::get<std::vector<unsigned char>>(t.initial_value), (std::vector<unsigned char>{1, 2, 3}));
}

// This is the reverse order of the test above: the pixels are there first, so set_image_type has
// to look at the stored value and refuse.
TEST(ImageTemplate, PixelsSetBeforeADepthTypeRefuseTheType) {
  const unsigned char bytes[] = {1, 2, 3};
  ImageTemplate from_bytes("Bytes");
  from_bytes.set_initial_data(bytes, sizeof bytes);
  ImageTemplate from_file("File");
  from_file.set_initial_value("depth.png");
  for (ImageTemplate* t : {&from_bytes, &from_file}) {
    try {
      t->set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D);
      // A non-fatal failure lets the loop go on to the second template.
      ADD_FAILURE() << t->name << ": a depth type over pixels";
    } catch (const std::runtime_error& error) {
      // Bytes and a path give the same message here, although set_initial_value has its own
      // wording when it is called on a depth template.
      EXPECT_STREQ(error.what(), "Image data only supported for color images.");
    }
    // The check has to come before any assignment in the setter, or a refused call would leave the
    // template half changed, with a depth type over colour pixels.
    EXPECT_EQ(t->texture_type, TextureType::Color);
    EXPECT_EQ(t->aspect_flags, VK_IMAGE_ASPECT_COLOR_BIT);
  }
  // A clear colour is only recorded, so a depth type may follow it.
  ImageTemplate cleared("Cleared");
  cleared.set_clear_color({{1, 0, 0, 1}});
  EXPECT_NO_THROW(cleared.set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D));
}

TEST(ImageTemplate, SettersChainAndReplaceTheEarlierValue) {
  ImageTemplate t("Chain");
  // The first size is a VkExtent3D and the second a float. Both live in one variant, so the later
  // call replaces the extent and no trace of 64 x 32 stays.
  t.set_image_size(64, 32, 0).set_initial_value("a.png").set_image_size(0.5f);
  EXPECT_EQ(std::get<float>(t.image_size), 0.5f);
  EXPECT_EQ(std::get<std::filesystem::path>(t.initial_value), "a.png");
  t.set_clear_color({{0.25f, 0, 0, 0}});
  EXPECT_EQ(std::get<VkClearColorValue>(t.initial_value).float32[0], 0.25f);
}

// Decoded pixels belong to the value they were decoded from: a new value drops them.
TEST(ImageTemplate, ANewInitialValueDropsTheDecodedPixels) {
  const unsigned char bytes[] = {1, 2, 3};
  ImageTemplate t("Decoded");
  // Puts a 1 x 1 image of four bytes into the template by hand, standing for a finished decode. It
  // has to run again before each setter, since the setter before it has emptied the field.
  const auto decoded = [&] { t.decoded_pixels = foundation::ImagePixels{1, 1, {9, 9, 9, 9}}; };
  decoded();
  t.set_initial_data(bytes, sizeof bytes);
  EXPECT_FALSE(t.decoded_pixels);
  decoded();
  t.set_initial_value("a.png");
  EXPECT_FALSE(t.decoded_pixels);
  decoded();
  t.set_clear_color({{0, 0, 0, 1}});
  EXPECT_FALSE(t.decoded_pixels);

  decoded();
  // A move sets no new value, so the decoded pixels must travel with the template instead of being
  // dropped.
  ImageTemplate moved(std::move(t));
  ASSERT_TRUE(moved.decoded_pixels);
  EXPECT_EQ(moved.decoded_pixels->rgba, (std::vector<unsigned char>{9, 9, 9, 9}));
}

TEST(ImageTemplate, MoveKeepsNameValueAndSettings) {
  ImageTemplate t("Moved");
  // The type has to be set before the size: a new template is 2D, and a depth of 6 would be
  // refused with an exception.
  t.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Image3D)
      .set_image_size(4, 5, 6)
      .set_initial_value("x.hdr");
  t.mipmapped = true;
  ImageTemplate moved(std::move(t));
  EXPECT_EQ(moved.name, "Moved");
  EXPECT_EQ(moved.image_type, ImageType::Image3D);
  EXPECT_EQ(moved.format, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_TRUE(moved.mipmapped);
  EXPECT_EQ(std::get<VkExtent3D>(moved.image_size).depth, 6u);
  EXPECT_EQ(std::get<std::filesystem::path>(moved.initial_value), "x.hdr");
}

// One refused (or accepted) setter call on a template prepared by `prepare`.
struct SetterCase {
  // Also serves as the test's name suffix, so it must be unique in the table and hold just
  // letters, digits or underscores.
  const char* label;
  std::function<void(ImageTemplate&)> prepare;
  std::function<void(ImageTemplate&)> call;
  const char* message;  // empty: accepted
};

// GoogleTest finds this through the argument's namespace and prints the label; without it a
// failing case would be shown as raw bytes.
void PrintTo(const SetterCase& c, std::ostream* out) { *out << c.label; }

class ImageTemplateSetter : public ::testing::TestWithParam<SetterCase> {};

void make_depth(ImageTemplate& t) { t.set_image_type(TextureType::Depth, VK_FORMAT_D32_SFLOAT, ImageType::Image2D); }
void make_3d(ImageTemplate& t) { t.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Image3D); }
void make_cube(ImageTemplate& t) { t.set_image_type(TextureType::Color, VK_FORMAT_R8G8B8A8_UNORM, ImageType::Cubemap); }
// Leaves the template at its defaults, a 2D colour image.
void nothing(ImageTemplate&) {}

TEST_P(ImageTemplateSetter, ThrowsItsMessageAndLeavesTheTemplateUnchanged) {
  const SetterCase& c = GetParam();
  ImageTemplate t("T");
  c.prepare(t);
  // Give the template non-default contents so that a change would show (a
  // depth template takes none).
  const unsigned char bytes[] = {9, 8, 7};
  // set_initial_data would throw on a depth template, so that one keeps its default clear colour
  // and its scale of 1.0.
  if (t.texture_type == TextureType::Color) {
    t.set_initial_data(bytes, sizeof bytes);
    t.set_image_size(0.75f);
  }
  // The copies are taken after the filling above, so they hold what the call under test finds.
  const auto size_before = t.image_size;
  const auto value_before = t.initial_value;
  const auto type_before = t.image_type;

  // An accepted call is meant to change the template, so the comparison with the earlier state is
  // skipped.
  if (*c.message == '\0') {
    EXPECT_NO_THROW(c.call(t));
    return;
  }
  try {
    c.call(t);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), c.message);
  }
  // VkExtent3D and VkClearColorValue have no operator==, so the variants are compared by index
  // first and by value where the type allows it.
  EXPECT_EQ(t.image_size.index(), size_before.index());
  if (std::holds_alternative<float>(size_before)) {
    EXPECT_EQ(std::get<float>(t.image_size), std::get<float>(size_before));
  }
  // Fatal, because std::get below would throw if the refused call had switched the alternative.
  ASSERT_EQ(t.initial_value.index(), value_before.index());
  if (const auto* before = std::get_if<std::vector<unsigned char>>(&value_before)) {
    EXPECT_EQ(std::get<std::vector<unsigned char>>(t.initial_value), *before);
  }
  EXPECT_EQ(t.image_type, type_before);
}

// Comparisons with NaN are false, so a check written as "x <= 0 or x >= 16" would let it through.
// The case using this value demands that the range test itself must hold.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The cases sit on both sides of each limit: 16.0 is refused and 15.99 accepted, and a depth of 0
// is accepted for 2D and cube images but refused for 3D.
INSTANTIATE_TEST_SUITE_P(
    Validation, ImageTemplateSetter,
    ::testing::Values(
        SetterCase{"ClearColourOnDepth", make_depth,
                   [](ImageTemplate& image) {
                     image.set_clear_color({{0, 0, 0, 1}});
                   },
                   "Clear color only supported for color images."},
        SetterCase{"PathOnDepth", make_depth, [](ImageTemplate& image) { image.set_initial_value("a.png"); },
                   "path only supported for color images."},
        SetterCase{"DataOnDepth", make_depth,
                   [](ImageTemplate& image) {
                     const unsigned char pixel[] = {1, 2, 3, 4};
                     image.set_initial_data(pixel, sizeof pixel);
                   },
                   "Image data only supported for color images."},
        SetterCase{"ScaleSixteen", nothing, [](ImageTemplate& image) { image.set_image_size(16.0f); },
                   "Scale must be positive and less than 16.0."},
        SetterCase{"ScaleZero", nothing, [](ImageTemplate& image) { image.set_image_size(0.0f); },
                   "Scale must be positive and less than 16.0."},
        SetterCase{"ScaleNegative", nothing, [](ImageTemplate& image) { image.set_image_size(-1.0f); },
                   "Scale must be positive and less than 16.0."},
        SetterCase{"ScaleNaN", nothing, [](ImageTemplate& image) { image.set_image_size(kNaN); },
                   "Scale must be positive and less than 16.0."},
        SetterCase{"ScaleJustBelowSixteen", nothing, [](ImageTemplate& image) { image.set_image_size(15.99f); }, ""},
        SetterCase{"DepthOn2D", nothing, [](ImageTemplate& image) { image.set_image_size(128, 128, 128); },
                   "Depth can only be set for 3D images."},
        SetterCase{"DepthOnCube", make_cube, [](ImageTemplate& image) { image.set_image_size(64, 64, 6); },
                   "Depth can only be set for 3D images."},
        // The depth test comes first even when width and height are zero too.
        SetterCase{"DepthBeforeWidthOn2D", nothing, [](ImageTemplate& image) { image.set_image_size(0, 0, 2); },
                   "Depth can only be set for 3D images."},
        SetterCase{"DepthZeroOn2D", nothing, [](ImageTemplate& image) { image.set_image_size(1, 1, 0); }, ""},
        SetterCase{"DepthZeroOnCube", make_cube, [](ImageTemplate& image) { image.set_image_size(64, 64, 0); }, ""},
        SetterCase{"ZeroWidthOn3D", make_3d, [](ImageTemplate& image) { image.set_image_size(0, 128, 128); },
                   "Width and height must be positive."},
        SetterCase{"ZeroHeightOn2D", nothing, [](ImageTemplate& image) { image.set_image_size(128, 0, 0); },
                   "Width and height must be positive."},
        SetterCase{"DepthZeroOn3D", make_3d, [](ImageTemplate& image) { image.set_image_size(8, 8, 0); },
                   "Depth must be positive for 3D images."},
        SetterCase{"ExtentOn3D", make_3d, [](ImageTemplate& image) { image.set_image_size(8, 8, 8); }, ""}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace velmora
