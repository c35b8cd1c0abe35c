// Moving, resizing and maximising the window. Every value is read from the
// window or the screen at the moment it is used, in single precision, and the
// guards are strict; a guard that fails writes nothing.
#pragma once

#include "model/form1_state.h"
#include "platform/window.h"

namespace lumora::commands {

// 50 twips right, while the room left of the screen's right edge exceeds the
// left edge; the window can end up to 50 twips past the screen's edge.
void MoveRight(platform::Window& form, const platform::Screen& screen);
// 50 twips left, while the left edge is right of 0.
void MoveLeft(platform::Window& form);
// 50 twips up, while the top is below 0.
void MoveUp(platform::Window& form);
// 50 twips down, while the room above the screen's bottom exceeds the top.
void MoveDown(platform::Window& form, const platform::Screen& screen);
// 50 twips taller and wider, while shorter than the screen.
void Grow(platform::Window& form, const platform::Screen& screen);
// 50 twips shorter and narrower, while taller than an eighth of the screen.
void Shrink(platform::Window& form, const platform::Screen& screen);

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// A square a third of the screen's height, in whole twips, in that corner.
void Preset(platform::Window& form, const platform::Screen& screen, Corner corner);

// Flips blnFullScreen and maximises the window or restores it to match; the
// flag alone decides, not the window's actual state.
void ToggleFullScreen(Form1State& state, platform::Window& form);

}  // namespace lumora::commands
