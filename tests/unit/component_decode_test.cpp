/*
 * Checks two steps: turning an orientation text into an angle, and loading a picture through the
 * component. OrientationNumber reads the text and RotationAngle maps the number and a mode to an
 * angle. LoadThroughComponent drives the component's calls. FakeComponent notes each call in its
 * calls vector, so the tests can check the order of the calls and that one was left out.
 */
#include "present/component_decode.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_toolkit.h"

namespace lumora::present {
namespace {

using platform::fake::FakeComponent;
using platform::fake::FakePicture;

// A text of one character is read as it is. In "8x" the 8 is the first of the last two characters
// and counts; in "16" it is the 1, and in "Top-left 1" it is the blank, which gives no number.
TEST(OrientationTest, TakesTheFirstOfTheLastTwoCharacters) {
  const struct {
    const char* text;
    std::optional<int32_t> number;
  } cases[] = {
      {"6", 6},
      {"8x", 8},
      {"8 ", 8},
      {"16", 1},
      {"a6", std::nullopt},
      {" 6", std::nullopt},
      {"", std::nullopt},
      {"Top-left 1", std::nullopt},
      {"x", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OrientationNumber(c.text), c.number) << '"' << c.text << '"';
}

// Modes 1 and 2 turn 6 and 8 in opposite directions, 90 against 270. Mode 0 turns only 3.
TEST(OrientationTest, AnglesByOrientationAndMode) {
  const std::optional<int> none;
  const struct {
    int32_t orientation;
    std::optional<int> mode0, mode1, mode2;
  } cases[] = {
      {3, 180, 180, 180},    {6, none, 90, 270},    {8, none, 270, 90},
      {1, none, none, none}, {0, none, none, none}, {5, none, none, none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RotationAngle(c.orientation, 0), c.mode0) << c.orientation;
    EXPECT_EQ(RotationAngle(c.orientation, 1), c.mode1) << c.orientation;
    EXPECT_EQ(RotationAngle(c.orientation, 2), c.mode2) << c.orientation;
  }
}

TEST(ComponentDecodeTest, CallsTheMembersInOrderAndTurns) {
  FakeComponent component({{"/p/six.jpg", {40, 30, "6"}}, {"/p/none.jpg", {40, 30, ""}}});
  auto picture = LoadThroughComponent(component, "/p/six.jpg", 2);
  EXPECT_EQ(component.calls, (std::vector<std::string>{"LoadBitmap /p/six.jpg", "EXIFGetByID 274",
                                                       "Rotate 270", "GetPicture"}));
  ASSERT_NE(picture, nullptr);
  // The turn by 270 swaps the sides of the 40 x 30 picture.
  EXPECT_EQ(picture->NaturalWidth(), 30);
  EXPECT_EQ(picture->NaturalHeight(), 40);

  // Each picture's orientation is read anew: no turn carries over.
  component.calls.clear();
  picture = LoadThroughComponent(component, "/p/none.jpg", 2);
  EXPECT_EQ(component.calls,
            (std::vector<std::string>{"LoadBitmap /p/none.jpg", "EXIFGetByID 274", "GetPicture"}));
  EXPECT_EQ(picture->NaturalWidth(), 40);
}

TEST(ComponentDecodeTest, AFailedCallIsSkipped) {
  FakeComponent component({{"/p/a.jpg", {40, 30, std::nullopt}}});
  // The EXIF call fails: no turn, the picture is still handed over.
  auto picture = LoadThroughComponent(component, "/p/a.jpg", 2);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(component.calls.back(), "GetPicture");
  // LoadBitmap, EXIFGetByID and GetPicture: without a number there is no Rotate.
  EXPECT_EQ(component.calls.size(), 3u);

  // LoadBitmap fails: the others still run, on what the component holds.
  component.calls.clear();
  picture = LoadThroughComponent(component, "/p/missing.jpg", 2);
  EXPECT_EQ(component.calls.size(), 3u);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(static_cast<const FakePicture&>(*picture).Tag(), "/p/a.jpg");
}

}  // namespace
}  // namespace lumora::present
