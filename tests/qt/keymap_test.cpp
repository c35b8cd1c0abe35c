/*
 * Checks how Qt key events, modifier sets and mouse buttons become Windows numbers. A table pairs
 * a Qt key and its modifiers with the expected code; a loop builds a QKeyEvent from each row and
 * hands it to VirtualKeyCode. ShiftMask and MouseButtonCode are called directly with Qt flags. The
 * events are read in place, so nothing here sends them to a widget or needs an event loop.
 */
#include "platform/qt/keymap.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace lumora::platform::qt {
namespace {

// One row of the table: the key and modifiers Qt would report, and the code wanted for them, where
// 0 means that there is none.
struct KeyCase {
  int key;
  Qt::KeyboardModifiers modifiers;
  int expected;
};

constexpr auto kNone = Qt::NoModifier;
constexpr auto kPad = Qt::KeypadModifier;
constexpr auto kShift = Qt::ShiftModifier;

// Qt names the character typed, Windows the key pressed, so a shifted character has to lead back
// to its key: Key_Exclam gives 49, the code of the 1 key. The keypad modifier tells apart keys
// that Qt names alike: Key_9 is 57 without it and 105 with it, and Key_Asterisk is 56 with Shift
// but 106 on the keypad.
TEST(KeyMap, GivesTheWindowsVirtualKeyCode) {
  const KeyCase cases[] = {
      {Qt::Key_A, kNone, 65},
      {Qt::Key_Z, kNone, 90},
      {Qt::Key_T, kShift, 84},
      {Qt::Key_X, Qt::ControlModifier | Qt::AltModifier, 88},
      {Qt::Key_0, kNone, 48},
      {Qt::Key_9, kNone, 57},
      {Qt::Key_Exclam, kShift, 49},      // Shift+1
      {Qt::Key_ParenRight, kShift, 48},  // Shift+0
      {Qt::Key_Asterisk, kShift, 56},    // Shift+8
      // Keypad with Num Lock on.
      {Qt::Key_0, kPad, 96},
      {Qt::Key_6, kPad, 102},
      {Qt::Key_9, kPad, 105},
      {Qt::Key_Plus, kPad, 107},
      {Qt::Key_Minus, kPad, 109},
      {Qt::Key_Asterisk, kPad, 106},
      {Qt::Key_Slash, kPad, 111},
      {Qt::Key_Period, kPad, 110},
      {Qt::Key_Enter, kPad, 13},
      // Keypad with Num Lock off: the navigation keys.
      {Qt::Key_Right, kPad, 39},
      {Qt::Key_Left, kPad, 37},
      {Qt::Key_Up, kPad, 38},
      {Qt::Key_Down, kPad, 40},
      {Qt::Key_Home, kPad, 36},
      {Qt::Key_PageUp, kPad, 33},
      {Qt::Key_Clear, kPad, 12},
      {Qt::Key_Insert, kPad, 45},
      {Qt::Key_Delete, kPad, 46},
      // Both characters of the main keyboard's symbol keys.
      {Qt::Key_Equal, kNone, 187},
      {Qt::Key_Plus, kShift, 187},
      {Qt::Key_Minus, kNone, 189},
      {Qt::Key_Underscore, kShift, 189},
      {Qt::Key_Slash, kNone, 191},
      {Qt::Key_Question, kShift, 191},
      {Qt::Key_Semicolon, kNone, 186},
      {Qt::Key_Colon, kShift, 186},
      {Qt::Key_Comma, kNone, 188},
      {Qt::Key_Less, kShift, 188},
      {Qt::Key_Period, kNone, 190},
      {Qt::Key_Greater, kShift, 190},
      {Qt::Key_QuoteLeft, kNone, 192},
      {Qt::Key_AsciiTilde, kShift, 192},
      {Qt::Key_BracketLeft, kNone, 219},
      {Qt::Key_BraceLeft, kShift, 219},
      {Qt::Key_Backslash, kNone, 220},
      {Qt::Key_Bar, kShift, 220},
      {Qt::Key_BracketRight, kNone, 221},
      {Qt::Key_BraceRight, kShift, 221},
      {Qt::Key_Apostrophe, kNone, 222},
      {Qt::Key_QuoteDbl, kShift, 222},
      // Editing and navigation.
      {Qt::Key_Return, kNone, 13},
      {Qt::Key_Tab, kNone, 9},
      {Qt::Key_Backtab, kShift, 9},
      {Qt::Key_Backspace, kNone, 8},
      {Qt::Key_Escape, kNone, 27},
      {Qt::Key_Space, kNone, 32},
      {Qt::Key_PageDown, kNone, 34},
      {Qt::Key_End, kNone, 35},
      {Qt::Key_F1, kNone, 112},
      {Qt::Key_F4, kNone, 115},
      {Qt::Key_F11, kNone, 122},
      {Qt::Key_F24, kNone, 135},
      // Modifier keys alone.
      {Qt::Key_Shift, kShift, 16},
      {Qt::Key_Control, Qt::ControlModifier, 17},
      {Qt::Key_Alt, Qt::AltModifier, 18},
      // Keys Windows has no code for here.
      {Qt::Key_Adiaeresis, kNone, 0},
      {Qt::Key_VolumeUp, kNone, 0},
      {Qt::Key_unknown, kNone, 0},
  };
  for (const KeyCase& c : cases) {
    // The event carries no text, so the code has to come from the key and the modifiers.
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    // std::hex stays in force on the stream, so the modifiers print in hexadecimal too.
    EXPECT_EQ(VirtualKeyCode(event), c.expected)
        << "Qt key 0x" << std::hex << c.key << " modifiers 0x" << c.modifiers.toInt();
  }
}

// The mask is a sum of bits: Shift alone is 1, Shift with Control and Alt is 7, and the keypad
// modifier adds nothing. The button codes are single bits as well, from 1 for left to 16 for
// forward.
TEST(KeyMap, ShiftMaskAndMouseButtons) {
  EXPECT_EQ(ShiftMask(Qt::NoModifier), 0);
  EXPECT_EQ(ShiftMask(Qt::ShiftModifier | Qt::KeypadModifier), 1);
  EXPECT_EQ(ShiftMask(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier), 7);
  EXPECT_EQ(MouseButtonCode(Qt::LeftButton), 1);
  EXPECT_EQ(MouseButtonCode(Qt::RightButton), 2);
  EXPECT_EQ(MouseButtonCode(Qt::MiddleButton), 4);
  EXPECT_EQ(MouseButtonCode(Qt::BackButton), 8);
  EXPECT_EQ(MouseButtonCode(Qt::ForwardButton), 16);
}

}  // namespace
}  // namespace lumora::platform::qt
