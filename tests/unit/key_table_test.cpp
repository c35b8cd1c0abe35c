#include "commands/key_table.h"

#include <gtest/gtest.h>

#include <set>

#include "commands/mouse.h"

namespace lumora::commands {
namespace {

TEST(KeyTableTest, EveryBoundCodeRunsItsCommand) {
  using C = Command;
  const KeyBinding expected[] = {
      {1, C::Previous},
      {37, C::Previous},
      {8, C::Previous},
      {33, C::Previous},
      {38, C::Previous},
      {2, C::Next},
      {39, C::Next},
      {9, C::Next},
      {32, C::Next},
      {34, C::Next},
      {40, C::Next},
      {35, C::Last},
      {36, C::First},
      {84, C::CaptionToggle},
      {78, C::CaptionToggle},
      {69, C::RotationMode},
      {82, C::RotationMode},
      {70, C::FullScreen},
      {13, C::FullScreen},
      {122, C::FullScreen},
      {88, C::Quit},
      {90, C::Quit},
      {67, C::Quit},
      {27, C::Quit},
      {115, C::Quit},
      {102, C::MoveRight},
      {100, C::MoveLeft},
      {104, C::MoveUp},
      {98, C::MoveDown},
      {107, C::Grow},
      {187, C::Grow},
      {109, C::Shrink},
      {189, C::Shrink},
      {105, C::PresetTopRight},
      {103, C::PresetTopLeft},
      {97, C::PresetBottomLeft},
      {99, C::PresetBottomRight},
      {112, C::Help},
      {191, C::Help},
      {48, C::Interval, 0},
      {49, C::Interval, 1},
      {50, C::Interval, 2},
      {51, C::Interval, 3},
      {52, C::Interval, 4},
      {53, C::Interval, 5},
      {54, C::Interval, 6},
      {55, C::Interval, 7},
      {56, C::Interval, 8},
      {57, C::Interval, 9},
  };
  std::set<int16_t> bound;
  for (const KeyBinding& row : expected) {
    const auto found = LookUpKey(row.code);
    ASSERT_TRUE(found) << row.code;
    EXPECT_EQ(found->command, row.command) << row.code;
    EXPECT_EQ(found->argument, row.argument) << row.code;
    bound.insert(row.code);
  }
  // Nothing is bound beyond these.
  for (int code = -32768; code <= 32767; ++code)
    EXPECT_EQ(LookUpKey(int16_t(code)).has_value(), bound.count(int16_t(code)) == 1) << code;
}

TEST(KeyTableTest, KeysOfNoRowRunNoCommand) {
  // Q (which the help text names), keypad 0 and 5, Shift, A, F2.
  for (int16_t code : {81, 96, 101, 16, 65, 113, 0}) EXPECT_FALSE(LookUpKey(code)) << code;
}

TEST(MouseTest, LeftGoesOnRightGoesBackOthersNothing) {
  EXPECT_EQ(MouseCommand(1), Command::Next);
  EXPECT_EQ(MouseCommand(2), Command::Previous);
  for (int16_t button : {0, 3, 4, 8, 16, -1}) EXPECT_FALSE(MouseCommand(button)) << button;
}

}  // namespace
}  // namespace lumora::commands
