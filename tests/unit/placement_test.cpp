// The placement keys on a started program, on a 28800 x 16200 twip screen
// (1920 x 1080 pixels) unless a case says otherwise.
#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/viewer.h"

namespace lumora::testing {
namespace {

// In twips, with the sides in the argument order of Viewer::Place.
struct Geometry {
  float left, top, width, height;
};

// Compares the floats exactly. That works because each position and size expected in these tests
// is a whole number that single precision can hold. The checks are non-fatal, so one wrong side
// does not hide the others.
void ExpectGeometry(const Viewer& v, Geometry g, const std::string& what) {
  EXPECT_EQ(v.toolkit.window.Left(), g.left) << what;
  EXPECT_EQ(v.toolkit.window.Top(), g.top) << what;
  EXPECT_EQ(v.toolkit.window.Width(), g.width) << what;
  EXPECT_EQ(v.toolkit.window.Height(), g.height) << what;
}

// The side of a preset is the screen's height rounded to a whole number, then divided by 3 with
// the fraction dropped: 16202.5 rounds to 16202 and gives 5400, while 16202.75 rounds to 16203 and
// gives 5401. A move or resize step is 50 twips, and one that starts inside the limit may end past
// it.
TEST(PlacementTest, MovesResizesAndPresets) {
  const float sw = 28800, sh = 16200;
  const struct {
    const char* what;
    float screenWidth, screenHeight;
    Geometry start;
    // Pressed in order. Two keys in a row show that the guard is tested again for each press: from
    // 30 the first left goes to -20, and the second finds -20 not above 0 and stays.
    std::vector<int16_t> keys;
    Geometry end;
  } cases[] = {
      // Presets: a square of a third of the screen's height.
      {"keypad 7", sw, sh, {1000, 1000, 3000, 2000}, {103}, {0, 0, 5400, 5400}},
      {"keypad 9", sw, sh, {1000, 1000, 3000, 2000}, {105}, {sw - 5400, 0, 5400, 5400}},
      {"keypad 1", sw, sh, {1000, 1000, 3000, 2000}, {97}, {0, sh - 5400, 5400, 5400}},
      {"keypad 3", sw, sh, {1000, 1000, 3000, 2000}, {99}, {sw - 5400, sh - 5400, 5400, 5400}},
      {"keypad 3, height one above",
       sw,
       16201,
       {0, 0, 10, 10},
       {99},
       {sw - 5400, 10801, 5400, 5400}},
      {"keypad 1, height two above", sw, 16202, {0, 0, 10, 10}, {97}, {0, 10802, 5400, 5400}},
      {"height rounded, half to even", sw, 16202.5f, {0, 0, 10, 10}, {103}, {0, 0, 5400, 5400}},
      {"height rounded up", sw, 16202.75f, {0, 0, 10, 10}, {103}, {0, 0, 5401, 5401}},
      // Moves: the guard is tested once, then the full step is taken.
      {"left from 30", sw, sh, {30, 0, 3000, 3000}, {100}, {-20, 0, 3000, 3000}},
      {"left from 30 twice", sw, sh, {30, 0, 3000, 3000}, {100, 100}, {-20, 0, 3000, 3000}},
      {"left from 0", sw, sh, {0, 0, 3000, 3000}, {100}, {0, 0, 3000, 3000}},
      {"right from 10 short",
       sw,
       sh,
       {sw - 3010, 0, 3000, 3000},
       {102},
       {sw - 2960, 0, 3000, 3000}},
      {"right from 10 short twice",
       sw,
       sh,
       {sw - 3010, 0, 3000, 3000},
       {102, 102},
       {sw - 2960, 0, 3000, 3000}},
      {"right at the edge", sw, sh, {sw - 3000, 0, 3000, 3000}, {102}, {sw - 3000, 0, 3000, 3000}},
      // 33554432 - 3 is 33554428 in single precision, which is not greater
      // than the left edge.
      {"right guard in single precision",
       33554432,
       sh,
       {33554428, 0, 3, 3},
       {102},
       {33554428, 0, 3, 3}},
      {"up from 0", sw, sh, {0, 0, 3000, 3000}, {104}, {0, 0, 3000, 3000}},
      {"up from 30", sw, sh, {0, 30, 3000, 3000}, {104}, {0, -20, 3000, 3000}},
      {"down from 10 short", sw, sh, {0, sh - 3010, 3000, 3000}, {98}, {0, sh - 2960, 3000, 3000}},
      {"down from 10 short twice",
       sw,
       sh,
       {0, sh - 3010, 3000, 3000},
       {98, 98},
       {0, sh - 2960, 3000, 3000}},
      {"down at the edge", sw, sh, {0, sh - 3000, 3000, 3000}, {98}, {0, sh - 3000, 3000, 3000}},
      // Grow and shrink: the height is guarded, the width follows.
      {"grow 10 below", sw, sh, {5, 7, 3000, sh - 10}, {107}, {5, 7, 3050, sh + 40}},
      {"grow 10 below twice", sw, sh, {5, 7, 3000, sh - 10}, {107, 187}, {5, 7, 3050, sh + 40}},
      {"grow at the screen's height", sw, sh, {5, 7, 3000, sh}, {187}, {5, 7, 3000, sh}},
      {"shrink 25 above an eighth",
       sw,
       sh,
       {5, 7, 3000, sh / 8 + 25},
       {109},
       {5, 7, 2950, sh / 8 - 25}},
      {"shrink 25 above an eighth twice",
       sw,
       sh,
       {5, 7, 3000, sh / 8 + 25},
       {189, 109},
       {5, 7, 2950, sh / 8 - 25}},
      {"shrink at an eighth", sw, sh, {5, 7, 3000, sh / 8}, {189}, {5, 7, 3000, sh / 8}},
      {"shrink below an eighth", sw, sh, {5, 7, 3000, sh / 8 - 1}, {109}, {5, 7, 3000, sh / 8 - 1}},
  };
  for (const auto& c : cases) {
    Viewer v(3);
    // With three pictures, index 1 has a neighbour on both sides, so a key that also changed the
    // picture would show up as index 0 or 2.
    v.GoTo(1);
    // The program has already started on the default screen and placed its window by it. The new
    // screen affects what the keys compute, and Place then replaces the window's geometry.
    v.toolkit.screenWidth = c.screenWidth;
    v.toolkit.screenHeight = c.screenHeight;
    v.Place(c.start.left, c.start.top, c.start.width, c.start.height);
    for (int16_t key : c.keys) {
      const auto before = v.Presentations();
      v.Key(key);
      // A key whose guard refuses the step still presents once, so this holds for the rows where
      // nothing moves too.
      EXPECT_EQ(v.Presentations(), before + 1) << c.what;
      v.ExpectPresented(1, c.what);
    }
    ExpectGeometry(v, c.end, c.what);
    EXPECT_FALSE(v.form.State().blnFullScreen) << c.what;
  }
}

TEST(PlacementTest, FullScreenAndBackRestoresPositionAndSize) {
  // Each of the codes 70, 13 and 122 both enters and leaves full screen, so the key that leaves
  // need not be the one that entered.
  const struct { int16_t on, off; } cases[] = {{70, 13}, {13, 70}, {122, 122}, {70, 122}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.on) + " then " + std::to_string(c.off);
    Viewer v(3);
    v.Place(1000, 500, 3000, 2000);
    v.Key(c.on);
    EXPECT_TRUE(v.form.State().blnFullScreen) << what;
    EXPECT_EQ(v.toolkit.window.State(), platform::WindowState::Maximised) << what;
    ExpectGeometry(v, {0, 0, 28800, 16200}, what);
    // The 400 x 300 picture is fitted anew: it fills the height of 16200 at a width of 21600,
    // which leaves 3600 twips on either side.
    v.ExpectPresented(0, what + ", full screen");
    v.Key(c.off);
    EXPECT_FALSE(v.form.State().blnFullScreen) << what;
    EXPECT_EQ(v.toolkit.window.State(), platform::WindowState::Normal) << what;
    ExpectGeometry(v, {1000, 500, 3000, 2000}, what);
    v.ExpectPresented(0, what + ", back");
  }
}

TEST(PlacementTest, WhileFullScreenThePlacementKeysLeaveTheWindowFillingTheScreen) {
  Viewer v(3);
  v.Place(1000, 500, 3000, 2000);
  v.Key(70);
  // The keys run on one viewer without a reset, so a change made by one would carry into the later
  // checks.
  for (int16_t key : {102, 100, 104, 98, 107, 187, 109, 189, 105, 103, 97, 99}) {
    v.Key(key);
    ExpectGeometry(v, {0, 0, 28800, 16200}, std::to_string(key));
    v.ExpectPresented(0, std::to_string(key));
  }
  // Leaving full screen also shows that the ignored keys did not alter the geometry to return to.
  v.Key(70);
  ExpectGeometry(v, {1000, 500, 3000, 2000}, "back from full screen");
}

}  // namespace
}  // namespace lumora::testing
