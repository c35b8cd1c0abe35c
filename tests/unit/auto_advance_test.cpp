// The slide show on the fake clock: Advance moves the clock and fires the
// one-shot timer when it runs out.
#include "present/auto_advance.h"

#include <gtest/gtest.h>

#include "tests/unit/viewer.h"

namespace lumora::testing {
namespace {

constexpr int16_t kDigit1 = 49, kDigit2 = 50, kDigit9 = 57, kDigit0 = 48;

TEST(AutoAdvanceTest, AdvancesAfterTheIntervalAndWrapsToTheFirst) {
  const struct {
    const char* what;
    int pictures;
    int32_t from;
    int32_t next;
  } cases[] = {
      {"a single picture repeats", 1, 0, 0},
      {"the last wraps to the first", 3, 2, 0},
      {"the first goes on to the second", 3, 0, 1},
  };
  for (const auto& c : cases) {
    Viewer v(c.pictures);
    v.GoTo(c.from);
    v.Key(kDigit1);
    const auto before = v.Presentations();
    v.Advance(0.99);
    EXPECT_EQ(v.Presentations(), before) << c.what;
    v.Advance(0.02);
    EXPECT_EQ(v.Presentations(), before + 1) << c.what;
    v.ExpectPresented(c.next, c.what);
    // And on: the next wait has started from that presentation.
    EXPECT_TRUE(v.toolkit.timer) << c.what;
    v.Advance(1.01);
    EXPECT_EQ(v.Presentations(), before + 2) << c.what;
  }
}

// The interval in days, each step in single precision: not the exact
// 1/86400 and 9/86400.
TEST(AutoAdvanceTest, TheThresholdIsInSinglePrecision) {
  EXPECT_EQ(present::Threshold(1), 0x1.845c8ap-17f);
  EXPECT_EQ(present::Threshold(9), 0x1.b4e81cp-14f);
  EXPECT_NE(double(present::Threshold(1)), 1.0 / 86400);
  EXPECT_NE(double(present::Threshold(9)), 9.0 / 86400);
  EXPECT_EQ(present::Threshold(0), 0.0f);
}

TEST(AutoAdvanceTest, AnElapsedTimeEqualToTheIntervalDoesNotEndTheWait) {
  Viewer v(3);
  v.Key(kDigit1);
  const double start = *v.form.AutoAdvance().WaitStart();
  const double threshold = 0x1.845c8ap-17;
  v.toolkit.now = start + threshold;
  ASSERT_EQ(v.toolkit.now - start, threshold);
  // The timer runs out at this very reading.
  v.toolkit.timer = 0.0;
  v.Advance(0);
  EXPECT_EQ(v.Index(), 0);
  ASSERT_TRUE(v.toolkit.timer);
  EXPECT_GT(*v.toolkit.timer, 0);
  // The first reading past it ends the wait.
  v.Advance(*v.toolkit.timer);
  v.ExpectPresented(1, "just past the interval");
}

TEST(AutoAdvanceTest, ZeroDuringAWaitStopsWithThePictureKept) {
  Viewer v(3);
  v.Key(39);
  v.Key(kDigit1);
  v.Advance(0.5);
  const auto before = v.Presentations();
  v.Key(kDigit0);
  EXPECT_EQ(v.Presentations(), before + 1);
  v.ExpectPresented(1, "digit 0");
  EXPECT_FALSE(v.toolkit.timer);
  EXPECT_FALSE(v.form.AutoAdvance().WaitStart());
  v.Advance(600);
  // A timer event left over from the ended wait changes nothing either.
  v.form.Timer();
  EXPECT_EQ(v.Presentations(), before + 1);
  EXPECT_EQ(v.Index(), 1);
}

TEST(AutoAdvanceTest, ACommandDuringAWaitPresentsAtOnceAndRestartsTheInterval) {
  const struct {
    const char* what;
    int16_t digit;
    double waited;
    Input command;
    int32_t shown;    // by the command
    double interval;  // afterwards
  } cases[] = {
      {"Right arrow", kDigit2, 1.5, {Source::Key, 39}, 1, 2},
      {"left button", kDigit2, 1.9, {Source::FormMouse, 1}, 1, 2},
      {"right button on the picture", kDigit1, 0.7, {Source::PictureMouse, 2}, 3, 1},
      {"caption toggle", kDigit1, 0.9, {Source::Key, 84}, 0, 1},
      {"9 to 2", kDigit9, 5, {Source::Key, kDigit2}, 0, 2},
      {"2 to 9", kDigit2, 1.5, {Source::Key, kDigit9}, 0, 9},
      {"a key of no row", kDigit2, 1.5, {Source::Key, 81}, 0, 2},
  };
  for (const auto& c : cases) {
    Viewer v(4);
    v.Key(c.digit);
    v.Advance(c.waited);
    const auto before = v.Presentations();
    v.Press(c.command);
    EXPECT_EQ(v.Presentations(), before + 1) << c.what;
    v.ExpectPresented(c.shown, c.what);
    // The interrupted wait never advances; the new one runs its full length.
    v.Advance(c.interval - 0.01);
    EXPECT_EQ(v.Presentations(), before + 1) << c.what;
    v.Advance(0.02);
    EXPECT_EQ(v.Presentations(), before + 2) << c.what;
    v.ExpectPresented((c.shown + 1) % 4, c.what);
  }
}

TEST(AutoAdvanceTest, NothingAdvancesWhileTheHelpBoxIsOpen) {
  Viewer v(3);
  v.Key(kDigit1);
  v.Advance(0.5);
  const auto before = v.Presentations();
  std::optional<std::size_t> atClose;
  v.toolkit.onMessageBox = [&](const std::string&) {
    v.Advance(30);
    atClose = v.Presentations();
  };
  v.Key(112);
  EXPECT_EQ(atClose, before);
  // Closing it presents the picture again and starts a full interval.
  EXPECT_EQ(v.Presentations(), before + 1);
  v.ExpectPresented(0, "after help");
  v.Advance(0.99);
  EXPECT_EQ(v.Presentations(), before + 1);
  v.Advance(0.02);
  v.ExpectPresented(1, "an interval after help");
}

TEST(AutoAdvanceTest, ManyCommandsDuringASlideShowKeepOneWait) {
  const int pictures = 7;
  Viewer v(pictures);
  v.Key(kDigit1);
  int32_t expected = 0;
  std::size_t presentations = v.Presentations();
  for (int i = 0; i < 10'000; ++i) {
    if (i % 100 == 99) {
      // Long enough for exactly one advance.
      v.Advance(1.5);
      expected = (expected + 1) % pictures;
      ++presentations;
    } else {
      v.Advance(0.6);
    }
    const bool back = i % 3 == 0;
    v.Key(back ? 37 : 39);
    expected = (expected + (back ? pictures - 1 : 1)) % pictures;
    ++presentations;
  }
  EXPECT_EQ(v.Index(), expected);
  EXPECT_EQ(v.Presentations(), presentations);
  v.ExpectPresented(expected, "after the presses");
  // One wait, started by the last press, a full interval to go.
  EXPECT_EQ(v.form.AutoAdvance().WaitStart(), v.toolkit.now);
  ASSERT_TRUE(v.toolkit.timer);
  EXPECT_NEAR(*v.toolkit.timer, 1.0, 1e-6);
  EXPECT_EQ(v.form.State().strFiles.size(), std::size_t(pictures));
  EXPECT_TRUE(v.toolkit.messageBoxes.empty());
}

}  // namespace
}  // namespace lumora::testing
