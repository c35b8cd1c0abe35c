/*
 * Moves, resizes and maximises the window by reading its present geometry and writing new values
 * back. The moves and resizes keep no state between calls, so each starts from what the window
 * reports. Only the full-screen toggle uses Form1State.
 */
#include "commands/placement.h"

#include "geometry/fit.h"

namespace lumora::commands {

namespace {
constexpr float kStep = 50;
}

// The differences and quotients are stored in float variables before they are
// compared, so they are rounded to single precision as the window holds them.

void MoveRight(platform::Window& form, const platform::Screen& screen) {
  const float sw = screen.ScreenWidth();
  const float w = form.Width();
  const float room = sw - w;
  if (room > form.Left()) form.SetLeft(form.Left() + kStep);
}

void MoveLeft(platform::Window& form) {
  // The guard looks at the position before the step: from 20 the window goes to -30, and a further
  // call writes nothing.
  if (form.Left() > 0) form.SetLeft(form.Left() - kStep);
}

void MoveUp(platform::Window& form) {
  if (form.Top() > 0) form.SetTop(form.Top() - kStep);
}

void MoveDown(platform::Window& form, const platform::Screen& screen) {
  const float sh = screen.ScreenHeight();
  const float h = form.Height();
  const float room = sh - h;
  if (room > form.Top()) form.SetTop(form.Top() + kStep);
}

void Grow(platform::Window& form, const platform::Screen& screen) {
  const float sh = screen.ScreenHeight();
  // Height alone decides; the width takes the same step, so the difference between the two is
  // kept.
  if (form.Height() < sh) {
    form.SetHeight(form.Height() + kStep);
    form.SetWidth(form.Width() + kStep);
  }
}

void Shrink(platform::Window& form, const platform::Screen& screen) {
  const float sh = screen.ScreenHeight();
  const float h = form.Height();
  // With a screen height of 16200 the limit is 2025: a height of 2050 still shrinks to 2000, and
  // then it stops.
  const float eighth = sh / 8;
  if (eighth < h) {
    form.SetHeight(form.Height() - kStep);
    form.SetWidth(form.Width() - kStep);
  }
}

void Preset(platform::Window& form, const platform::Screen& screen, Corner corner) {
  // A screen height beyond the 32-bit range cannot happen; leave the window.
  const auto screenHeight = geometry::RoundHalfEven(screen.ScreenHeight());
  if (!screenHeight) return;
  // Integer division drops the remainder, so 10000 gives 3333.
  const int32_t side = *screenHeight / 3;
  form.SetHeight(float(side));
  // Reads the height back instead of reusing side, so the width matches what the window reports.
  form.SetWidth(form.Height());

  const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
  const bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
  if (right) {
    const float sw = screen.ScreenWidth();
    // Needs the width set above, so sizing must come before placing: 28800 - 5400 puts the left
    // edge at 23400.
    const float left = sw - form.Width();
    form.SetLeft(left);
  } else {
    form.SetLeft(0);
  }
  if (bottom) {
    const float sh = screen.ScreenHeight();
    const float top = sh - form.Height();
    form.SetTop(top);
  } else {
    form.SetTop(0);
  }
}

void ToggleFullScreen(Form1State& state, platform::Window& form) {
  state.blnFullScreen = !state.blnFullScreen;
  form.SetState(state.blnFullScreen ? platform::WindowState::Maximised
                                    : platform::WindowState::Normal);
}

}  // namespace lumora::commands
