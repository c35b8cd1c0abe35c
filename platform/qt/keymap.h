// Qt keys to Windows virtual-key codes, as a US keyboard on Windows would
// report them. Where the key's position and layout are known, keyboard_layout.h
// reads a key press by them instead.
#pragma once

#include <Qt>
#include <cstdint>

class QKeyEvent;

namespace lumora::platform::qt {

// The virtual-key code of a Qt key; KeypadModifier tells keypad keys from the
// main keyboard's. Shift, Ctrl and Alt change nothing. Unknown keys give 0.
int16_t VirtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);
int16_t VirtualKeyCode(const QKeyEvent& event);

// The code of a function, navigation or modifier key; 0 for every other key.
int16_t ControlKeyCode(int qtKey);

// The code of the US key that carries a character outside the digit row:
// 'a' and 'A' give 65, '-' and '_' give 189; other characters give 0.
int16_t UsCharacterCode(char32_t c);

// Windows' shift mask of the modifiers: 1 Shift, 2 Ctrl, 4 Alt.
int16_t ShiftMask(Qt::KeyboardModifiers modifiers);

// Windows' mouse button value: 1 left, 2 right, 4 middle, 8 back, 16 forward;
// further buttons keep Qt's value while it fits, else 0.
int16_t MouseButtonCode(Qt::MouseButton button);

}  // namespace lumora::platform::qt
