// What each key does to a running viewer, found by pressing it; and that no
// other code runs a command.
#include "commands/key_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "tests/unit/viewer.h"

namespace lumora::testing {
namespace {

using platform::fake::ProgramEnded;

// What a press was seen to do.
enum class Effect {
  Back,
  On,
  ToLast,
  ToFirst,
  Caption,
  Rotation,
  FullScreen,
  Quits,
  MovesRight,
  MovesLeft,
  MovesUp,
  MovesDown,
  Grows,
  Shrinks,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
  Help,
  Interval,
};

// The digit stays 0 for every effect but Interval. The comparison covers both members, so key 3
// setting an interval of 4 would not match.
struct Seen {
  Effect effect;
  int16_t digit = 0;  // for Interval
  bool operator==(const Seen&) const = default;
};

// Lets a failed EXPECT_EQ print the effect's number and the digit instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << "effect " << int(seen.effect) << " digit " << seen.digit;
}

// Presses the key on picture 2 of 5, in a 6000-twip window at (3000, 3000)
// on a 28800 x 16200 screen, and tells what changed; nullopt when the
// picture was only presented again.
std::optional<Seen> Press(int16_t code) {
  // A new viewer for every press, so that no state carries over from one key to the next. Index 2
  // is the middle of 0 to 4, which lets one step and a jump to either end land on four different
  // indexes.
  Viewer v(5);
  v.GoTo(2);
  v.Place(3000, 3000, 6000, 6000);
  const auto& w = v.toolkit.window;
  // A key that quits ends the press by an exception, so there is no state left to compare.
  try {
    v.Key(code);
  } catch (const ProgramEnded&) {
    return Seen{Effect::Quits};
  }
  const int32_t index = v.Index();
  // The new index picks the effect: 0 is ToFirst, 1 Back, 3 On and 4 ToLast. The entry at 2 only
  // fills the gap, since an unchanged index does not come here.
  if (index != 2) {
    const Effect moves[] = {Effect::ToFirst, Effect::Back, Effect::Back, Effect::On,
                            Effect::ToLast};
    return Seen{moves[index]};
  }
  // From here each check looks for one departure from the starting state: a visible label,
  // rotation 2, no full screen, no message box and no timer. The first one found decides the
  // effect.
  if (!v.toolkit.label.Visible()) return Seen{Effect::Caption};
  if (v.form.State().lngRotation != 2) return Seen{Effect::Rotation};
  if (v.form.State().blnFullScreen) return Seen{Effect::FullScreen};
  if (!v.toolkit.messageBoxes.empty()) return Seen{Effect::Help};
  if (v.toolkit.timer) return Seen{Effect::Interval, v.form.State().intDelay};
  // A move or a change of size is 50 twips, and growing or shrinking leaves the top left corner in
  // place. In the corners the window is 5400 square, so the right-hand ones start at 28800 - 5400
  // = 23400 and the bottom ones at 16200 - 5400 = 10800.
  const struct {
    float left, top, width, height;
    Effect effect;
  } places[] = {
      {3050, 3000, 6000, 6000, Effect::MovesRight}, {2950, 3000, 6000, 6000, Effect::MovesLeft},
      {3000, 2950, 6000, 6000, Effect::MovesUp},    {3000, 3050, 6000, 6000, Effect::MovesDown},
      {3000, 3000, 6050, 6050, Effect::Grows},      {3000, 3000, 5950, 5950, Effect::Shrinks},
      {0, 0, 5400, 5400, Effect::TopLeft},          {23400, 0, 5400, 5400, Effect::TopRight},
      {0, 10800, 5400, 5400, Effect::BottomLeft},   {23400, 10800, 5400, 5400, Effect::BottomRight},
  };
  // Comparing floats exactly works here, as whole numbers of this size have no rounding in a
  // float.
  for (const auto& p : places)
    if (w.Left() == p.left && w.Top() == p.top && w.Width() == p.width && w.Height() == p.height)
      return Seen{p.effect};
  // The digit 0 sets the interval it already had; nothing else may change.
  EXPECT_EQ(w.Left(), 3000) << code;
  EXPECT_EQ(w.Width(), 6000) << code;
  // Even a key without an effect must leave picture 2 presented.
  v.ExpectPresented(2, "key " + std::to_string(code));
  return std::nullopt;
}

TEST(KeyTableTest, EachKeyDoesWhatItsKeyCapSays) {
  using E = Effect;
  const struct {
    int16_t code;
    std::optional<Seen> seen;
    const char* key;
  } keys[] = {
      {37, Seen{E::Back}, "Left arrow"},
      {38, Seen{E::Back}, "Up arrow"},
      {8, Seen{E::Back}, "Backspace"},
      {33, Seen{E::Back}, "Page Up"},
      {1, Seen{E::Back}, "left button's code"},
      {39, Seen{E::On}, "Right arrow"},
      {40, Seen{E::On}, "Down arrow"},
      {9, Seen{E::On}, "Tab"},
      {32, Seen{E::On}, "Space"},
      {34, Seen{E::On}, "Page Down"},
      {2, Seen{E::On}, "right button's code"},
      {35, Seen{E::ToLast}, "End"},
      {36, Seen{E::ToFirst}, "Home"},
      {84, Seen{E::Caption}, "T"},
      {78, Seen{E::Caption}, "N"},
      {69, Seen{E::Rotation}, "E"},
      {82, Seen{E::Rotation}, "R"},
      {70, Seen{E::FullScreen}, "F"},
      {13, Seen{E::FullScreen}, "Enter"},
      {122, Seen{E::FullScreen}, "F11"},
      {88, Seen{E::Quits}, "X"},
      {90, Seen{E::Quits}, "Z"},
      {67, Seen{E::Quits}, "C"},
      {27, Seen{E::Quits}, "Esc"},
      {115, Seen{E::Quits}, "F4"},
      {102, Seen{E::MovesRight}, "keypad 6"},
      {100, Seen{E::MovesLeft}, "keypad 4"},
      {104, Seen{E::MovesUp}, "keypad 8"},
      {98, Seen{E::MovesDown}, "keypad 2"},
      {107, Seen{E::Grows}, "keypad +"},
      {187, Seen{E::Grows}, "= and +"},
      {109, Seen{E::Shrinks}, "keypad -"},
      {189, Seen{E::Shrinks}, "- and _"},
      {103, Seen{E::TopLeft}, "keypad 7"},
      {105, Seen{E::TopRight}, "keypad 9"},
      {97, Seen{E::BottomLeft}, "keypad 1"},
      {99, Seen{E::BottomRight}, "keypad 3"},
      {112, Seen{E::Help}, "F1"},
      {191, Seen{E::Help}, "/ and ?"},
      {48, std::nullopt, "0: no slide show"},
      {49, Seen{E::Interval, 1}, "1"},
      {50, Seen{E::Interval, 2}, "2"},
      {51, Seen{E::Interval, 3}, "3"},
      {52, Seen{E::Interval, 4}, "4"},
      {53, Seen{E::Interval, 5}, "5"},
      {54, Seen{E::Interval, 6}, "6"},
      {55, Seen{E::Interval, 7}, "7"},
      {56, Seen{E::Interval, 8}, "8"},
      {57, Seen{E::Interval, 9}, "9"},
      // Q, which the help text names, keypad 0 and 5, Shift, A, F2.
      {81, std::nullopt, "Q"},
      {96, std::nullopt, "keypad 0"},
      {101, std::nullopt, "keypad 5"},
      {16, std::nullopt, "Shift"},
      {65, std::nullopt, "A"},
      {113, std::nullopt, "F2"},
  };
  // Collects the codes that must have a command. A row without an effect counts as unbound, except
  // 48: the digit 0 has a command, though no change can be seen. The sweep below then tries each
  // int16_t value, counting in an int because an int16_t could not pass 32767 to end the loop.
  std::set<int16_t> bound;
  for (const auto& k : keys) {
    EXPECT_EQ(Press(k.code), k.seen) << k.key;
    if (k.seen || k.code == 48) bound.insert(k.code);
  }
  // Nothing is bound beyond these.
  for (int code = -32768; code <= 32767; ++code)
    EXPECT_EQ(commands::LookUpKey(int16_t(code)).has_value(), bound.count(int16_t(code)) == 1)
        << code;
}

// The mouse runs opposite to key codes 1 and 2 in the table above: code 1 goes back, but button 1
// goes on.
TEST(MouseTest, LeftGoesOnRightGoesBackOthersNothing) {
  EXPECT_EQ(commands::MouseCommand(1), commands::Command::Next);
  EXPECT_EQ(commands::MouseCommand(2), commands::Command::Previous);
  for (int16_t button : {0, 3, 4, 8, 16, -1})
    EXPECT_FALSE(commands::MouseCommand(button)) << button;
}

}  // namespace
}  // namespace lumora::testing
