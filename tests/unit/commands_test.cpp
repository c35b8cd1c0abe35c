// Keys and buttons on a started program: each runs its command, wraps the
// index and presents the current picture again.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "commands/help.h"
#include "model/navigation.h"
#include "tests/unit/viewer.h"

namespace lumora::testing {
namespace {

using platform::fake::ProgramEnded;

// Names an input for failure messages: {Source::Key, 39} becomes "key 39". The enum value indexes
// the array directly, so the strings must stay in the numeric order of Source, and a new source
// needs a string of its own here.
std::string Describe(Input input) {
  const char* source[] = {"key ", "window button ", "picture button "};
  return source[int(input.source)] + std::to_string(input.value);
}

// Each of these must step forward by one picture. The number alone does not settle the direction:
// 2 as a key goes forward, while 2 as a mouse button is in the list below and goes back.
const std::vector<Input> kNextInputs = {
    {Source::Key, 39}, {Source::Key, 9}, {Source::Key, 32},      {Source::Key, 34},
    {Source::Key, 40}, {Source::Key, 2}, {Source::FormMouse, 1}, {Source::PictureMouse, 1},
};
const std::vector<Input> kPreviousInputs = {
    {Source::Key, 37}, {Source::Key, 8},       {Source::Key, 33},         {Source::Key, 38},
    {Source::Key, 1},  {Source::FormMouse, 2}, {Source::PictureMouse, 2},
};

// With five pictures, the cases cover a step over each end (4 to 0, 0 to 4) and an ordinary step
// inside the range for both directions.
TEST(NavigationTest, WrapsAroundBothEnds) {
  const struct {
    const std::vector<Input>* inputs;
    int32_t from, to;
  } cases[] = {
      {&kNextInputs, 4, 0},
      {&kNextInputs, 1, 2},
      {&kPreviousInputs, 0, 4},
      {&kPreviousInputs, 3, 2},
  };
  for (const auto& c : cases) {
    for (const Input input : *c.inputs) {
      // A new viewer for each input, so that an earlier press cannot affect the result of the next
      // one.
      Viewer v(5);
      v.GoTo(c.from);
      // Read after GoTo, so that only what the press presents is counted.
      const auto before = v.Presentations();
      v.Press(input);
      EXPECT_EQ(v.Presentations(), before + 1) << Describe(input);
      v.ExpectPresented(c.to, Describe(input) + " from " + std::to_string(c.from));
    }
  }
}

// With one picture, a step forward gives index 1 and a step back gives -1, and both wrap to 0. The
// index therefore proves little here; the presentation count shows that the command ran. One
// viewer serves the whole list because each input leaves it at index 0.
TEST(NavigationTest, ASinglePictureIsShownAgainByEveryNavigationCommand) {
  std::vector<Input> inputs = kNextInputs;
  inputs.insert(inputs.end(), kPreviousInputs.begin(), kPreviousInputs.end());
  inputs.push_back({Source::Key, 35});
  inputs.push_back({Source::Key, 36});
  Viewer v(1);
  for (const Input input : inputs) {
    const auto before = v.Presentations();
    v.Press(input);
    EXPECT_EQ(v.Presentations(), before + 1) << Describe(input);
    v.ExpectPresented(0, Describe(input));
  }
}

TEST(NavigationTest, EndShowsTheLastAndHomeTheFirst) {
  // Starting from each index includes the picture that is already the target: End from 4 and Home
  // from 0 must stay there.
  for (int32_t from = 0; from < 5; ++from) {
    Viewer v(5);
    v.GoTo(from);
    v.Key(35);
    v.ExpectPresented(4, "End from " + std::to_string(from));
    v.GoTo(from);
    v.Key(36);
    v.ExpectPresented(0, "Home from " + std::to_string(from));
  }
}

// An index past one end goes to the opposite end, however far out it is. This is not a modulo:
// with five pictures, 6 becomes 0 and not 1, and -2 becomes 4 and not 3. The INT32 limits check
// that the extremes follow the same rule.
TEST(WrapIndexTest, NeverClampsToTheNearerEnd) {
  const struct {
    int32_t index, wrapped;
  } cases[] = {
      {5, 0},          {6, 0},         {1'000'000, 0}, {INT32_MAX, 0}, {-1, 4}, {-2, 4},
      {-1'000'000, 4}, {INT32_MIN, 4}, {0, 0},         {4, 4},         {2, 2},
  };
  for (const auto& c : cases) {
    Form1State state;
    state.strFiles = {"a", "b", "c", "d", "e"};
    state.lngIndex = c.index;
    WrapIndex(state);
    EXPECT_EQ(state.lngIndex, c.wrapped) << c.index;
  }
}

TEST(CommandsTest, InputsOfNoCommandPresentTheSamePictureAgain) {
  const Input inputs[] = {
      {Source::Key, 81},         {Source::Key, 96},      {Source::Key, 101},
      {Source::Key, 16},         {Source::Key, 65},      {Source::FormMouse, 4},
      {Source::PictureMouse, 4}, {Source::FormMouse, 0}, {Source::PictureMouse, 8},
  };
  for (const Input input : inputs) {
    Viewer v(5);
    v.GoTo(2);
    // Four different values, so that a move or resize by any of these inputs shows up in the
    // position and size checks below.
    v.Place(100, 200, 3000, 2000);
    const auto before = v.Presentations();
    v.Press(input);
    EXPECT_EQ(v.Presentations(), before + 1) << Describe(input);
    v.ExpectPresented(2, Describe(input));
    const Form1State& state = v.form.State();
    // 2 is the mode a new viewer starts in, so this shows that no rotation key was taken.
    EXPECT_EQ(state.lngRotation, 2) << Describe(input);
    EXPECT_EQ(state.intDelay, 0) << Describe(input);
    EXPECT_FALSE(state.blnFullScreen) << Describe(input);
    EXPECT_TRUE(v.toolkit.label.Visible()) << Describe(input);
    EXPECT_EQ(v.toolkit.window.Left(), 100) << Describe(input);
    EXPECT_EQ(v.toolkit.window.Top(), 200) << Describe(input);
    EXPECT_EQ(v.toolkit.window.Width(), 3000) << Describe(input);
    EXPECT_EQ(v.toolkit.window.Height(), 2000) << Describe(input);
    EXPECT_TRUE(v.toolkit.messageBoxes.empty()) << Describe(input);
  }
}

TEST(CommandsTest, ERAndRCycleTheRotationModeBackToTwo) {
  for (int16_t key : {69, 82}) {
    Viewer v(3);
    v.GoTo(1);
    // The mode starts at 2, so the first press already wraps to 0. The fourth press repeats that
    // wrap after a full cycle.
    for (int32_t mode : {0, 1, 2, 0}) {
      const auto before = v.Presentations();
      v.Key(key);
      EXPECT_EQ(v.form.State().lngRotation, mode) << key;
      EXPECT_EQ(v.Presentations(), before + 1) << key;
      v.ExpectPresented(1, "rotation key " + std::to_string(key));
    }
  }
}

TEST(CommandsTest, TAndNToggleTheCaption) {
  Viewer v(3);
  ASSERT_TRUE(v.toolkit.label.Visible());
  // The keys are mixed on purpose: N undoes what T did and the reverse, so both must work on the
  // same visibility and not each on its own.
  const struct {
    int16_t key;
    bool visible;
  } presses[] = {{84, false}, {78, true}, {84, false}, {84, true}, {78, false}};
  for (const auto& p : presses) {
    v.Key(p.key);
    EXPECT_EQ(v.toolkit.label.Visible(), p.visible) << p.key;
    v.ExpectPresented(0, "caption key " + std::to_string(p.key));
  }
  // A new picture keeps the caption hidden.
  v.Key(39);
  EXPECT_FALSE(v.toolkit.label.Visible());
}

TEST(CommandsTest, TheMainKeyboardDigitsSetTheInterval) {
  // One viewer for all the digits, so each press also has to replace the interval left by the one
  // before.
  Viewer v(3);
  for (int16_t digit = 0; digit <= 9; ++digit) {
    v.Key(int16_t(48 + digit));
    EXPECT_EQ(v.form.State().intDelay, digit);
    EXPECT_EQ(v.toolkit.timer.has_value(), digit != 0) << digit;
  }
  // In the loop, 0 was pressed with no interval set. Here it follows a 9, so it has to stop a
  // timer that is running.
  v.Key(57);
  EXPECT_EQ(v.form.State().intDelay, 9);
  v.Key(48);
  EXPECT_EQ(v.form.State().intDelay, 0);
  EXPECT_FALSE(v.toolkit.timer);
  v.ExpectPresented(0, "digit 0");
  // Keypad 9 is the top-right preset, not an interval.
  v.Key(105);
  EXPECT_EQ(v.form.State().intDelay, 0);
  // The width is 16200 / 3 = 5400 and the left edge 28800 - 5400 = 23400, which puts the right
  // edge exactly at 28800.
  EXPECT_EQ(v.toolkit.window.Width(), 16200 / 3);
  EXPECT_EQ(v.toolkit.window.Left(), 28800 - 16200 / 3);
}

TEST(CommandsTest, QuitKeysEndWithoutPresentingAnythingMore) {
  for (int16_t key : {88, 90, 67, 27, 115}) {
    Viewer v(3);
    v.GoTo(1);
    v.Key(50);  // with a slide show running
    const auto before = v.Presentations();
    try {
      // The fake ends the program by throwing ProgramEnded out of the key press, so the next line
      // is reached only if the key did not quit.
      v.Key(key);
      ADD_FAILURE() << key << ": the program went on";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.status, 0) << key;
    }
    EXPECT_EQ(v.Presentations(), before) << key;
    EXPECT_EQ(v.Shown(), Viewer::Name(1)) << key;
  }
}

TEST(CommandsTest, F1AndQuestionMarkShowTheHelpThenThePictureAgain) {
  const std::string text =
      "Navigate with arrows, page up/dn, and mouse left/right. Advance with tab or space. Move "
      "with numeric (numlocked) keypad 8,4,6,2. Preset size/position with numeric (numlocked) "
      "keypad 7,9,1,3. Resize with + and -. Toggle fullscreen with F, F11, or Enter. Quit with "
      "C, X, Z, Q, or F4. Toggle file name with T or N. Set auto-advance timimg with keypad "
      "numbers 0-9. Change EXIF rotation (only if www.libvips.org \"GflAx\" object is "
      "registered) with E or R.";
  // The whole text is compared, so a change of wording in the help must be made here too.
  EXPECT_EQ(commands::HelpText(), text);
  for (int16_t key : {112, 191}) {
    Viewer v(3);
    v.GoTo(2);
    const auto before = v.Presentations();
    // Stays empty if no message box opens, and then the comparison with the earlier count fails as
    // well. Otherwise it holds the count taken while the box is up, which shows that the picture
    // is presented only after the box closes.
    std::optional<std::size_t> whileOpen;
    v.toolkit.onMessageBox = [&](const std::string&) { whileOpen = v.Presentations(); };
    v.Key(key);
    EXPECT_EQ(v.toolkit.messageBoxes, std::vector<std::string>{text}) << key;
    EXPECT_EQ(whileOpen, before) << key;
    EXPECT_EQ(v.Presentations(), before + 1) << key;
    v.ExpectPresented(2, "help key " + std::to_string(key));
  }
}

}  // namespace
}  // namespace lumora::testing
