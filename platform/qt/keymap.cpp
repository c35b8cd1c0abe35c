/*
 * Turns Qt keys, characters, modifiers and mouse buttons into Windows' 16-bit codes by range
 * arithmetic and switch tables, with no state kept between calls. A key is offered to the tables
 * in a fixed order and the first non-zero answer wins; a 0 from one table only passes the key on,
 * and a 0 from the last is the result. The order matters because * and + stand in two tables with
 * different codes. Characters without a key event share the symbol table with the key path, but
 * not the digit tables.
 */
#include "platform/qt/keymap.h"

#include <QKeyEvent>

namespace lumora::platform::qt {
namespace {

// Virtual-key codes named as Windows names them.
enum Vk : int16_t {
  kBack = 8,
  kTab = 9,
  kClear = 12,
  kReturn = 13,
  kShift = 16,
  kControl = 17,
  kMenu = 18,
  kPause = 19,
  kCapital = 20,
  kEscape = 27,
  kSpace = 32,
  kPrior = 33,
  kNext = 34,
  kEnd = 35,
  kHome = 36,
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
  kSnapshot = 44,
  kInsert = 45,
  kDelete = 46,
  // Digits, letters, keypad digits and function keys have consecutive codes, so only the first of
  // each run is named and the others are reached by an offset.
  kDigit0 = 48,
  kLetterA = 65,
  kLWin = 91,
  kApps = 93,
  kNumpad0 = 96,
  kMultiply = 106,
  kAdd = 107,
  kSubtract = 109,
  kDecimal = 110,
  kDivide = 111,
  kF1 = 112,
  kNumLock = 144,
  kScroll = 145,
  kOem1 = 186,       // ; :
  kOemPlus = 187,    // = +
  kOemComma = 188,   // , <
  kOemMinus = 189,   // - _
  kOemPeriod = 190,  // . >
  kOem2 = 191,       // / ?
  kOem3 = 192,       // ` ~
  kOem4 = 219,       // [ {
  kOem5 = 220,       // \ |
  kOem6 = 221,       // ] }
  kOem7 = 222,       // ' "
};

// Keys whose code is the same on the keypad and on the main keyboard: with
// Num Lock off the keypad sends the navigation keys.
int16_t NavigationKey(int key) {
  switch (key) {
    case Qt::Key_Backspace:
      return kBack;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab; it is still the Tab key, and Shift is told by
    // ShiftMask.
    case Qt::Key_Backtab:
      return kTab;
    case Qt::Key_Clear:
      return kClear;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kReturn;
    case Qt::Key_Shift:
      return kShift;
    case Qt::Key_Control:
      return kControl;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
      return kMenu;
    case Qt::Key_Pause:
      return kPause;
    case Qt::Key_CapsLock:
      return kCapital;
    case Qt::Key_Escape:
      return kEscape;
    case Qt::Key_Space:
      return kSpace;
    case Qt::Key_PageUp:
      return kPrior;
    case Qt::Key_PageDown:
      return kNext;
    case Qt::Key_End:
      return kEnd;
    case Qt::Key_Home:
      return kHome;
    case Qt::Key_Left:
      return kLeft;
    case Qt::Key_Up:
      return kUp;
    case Qt::Key_Right:
      return kRight;
    case Qt::Key_Down:
      return kDown;
    case Qt::Key_Print:
      return kSnapshot;
    case Qt::Key_Insert:
      return kInsert;
    case Qt::Key_Delete:
      return kDelete;
    case Qt::Key_Meta:
      return kLWin;
    case Qt::Key_Menu:
      return kApps;
    case Qt::Key_NumLock:
      return kNumLock;
    case Qt::Key_ScrollLock:
      return kScroll;
    default:
      return 0;
  }
}

// Keys of the keypad that differ from their main-keyboard twins.
int16_t KeypadKey(int key) {
  // Qt's digit keys are consecutive too: 7 on the keypad gives 96 + 7 = 103, while the main
  // keyboard's 7 gives 48 + 7 = 55.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<int16_t>(kNumpad0 + key - Qt::Key_0);
  switch (key) {
    case Qt::Key_Asterisk:
      return kMultiply;
    case Qt::Key_Plus:
      return kAdd;
    case Qt::Key_Minus:
      return kSubtract;
    // The keypad's decimal key types a point or a comma, depending on the layout.
    case Qt::Key_Period:
    case Qt::Key_Comma:
      return kDecimal;
    case Qt::Key_Slash:
      return kDivide;
    default:
      return 0;
  }
}

// The characters that Shift gives on a US keyboard's digit keys.
int16_t ShiftedDigitKey(int key) {
  switch (key) {
    case Qt::Key_ParenRight:
      return kDigit0;
    case Qt::Key_Exclam:
      return kDigit0 + 1;
    case Qt::Key_At:
      return kDigit0 + 2;
    case Qt::Key_NumberSign:
      return kDigit0 + 3;
    case Qt::Key_Dollar:
      return kDigit0 + 4;
    case Qt::Key_Percent:
      return kDigit0 + 5;
    case Qt::Key_AsciiCircum:
      return kDigit0 + 6;
    case Qt::Key_Ampersand:
      return kDigit0 + 7;
    // KeypadKey has already claimed a keypad * as 106, so this one stands for the US 8 key: 48 + 8
    // = 56.
    case Qt::Key_Asterisk:
      return kDigit0 + 8;
    case Qt::Key_ParenLeft:
      return kDigit0 + 9;
    default:
      return 0;
  }
}

// Both characters of each symbol key of a US layout outside the digit row, so
// that a shifted key gives the code of the key itself.
int16_t SymbolKey(int key) {
  // Keep digits and their shifted characters out of this table: UsCharacterCode ends here, and an
  // entry for '5' or '!' would make it return a code where it promises 0.
  switch (key) {
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
      return kOem1;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
      return kOemPlus;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return kOemComma;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      return kOemMinus;
    case Qt::Key_Period:
    case Qt::Key_Greater:
      return kOemPeriod;
    case Qt::Key_Slash:
    case Qt::Key_Question:
      return kOem2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
      return kOem3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
      return kOem4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
      return kOem5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
      return kOem6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
      return kOem7;
    default:
      return 0;
  }
}

}  // namespace

int16_t VirtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    return static_cast<int16_t>(kLetterA + qtKey - Qt::Key_A);
  }
  // With the keypad flag set the main digit range is never tried, so a keypad digit cannot get the
  // main code. Keys that KeypadKey does not know go on to the shared tables below: keypad Enter
  // ends as 13.
  if (modifiers.testFlag(Qt::KeypadModifier)) {
    if (const int16_t code = KeypadKey(qtKey)) return code;
  } else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    return static_cast<int16_t>(kDigit0 + qtKey - Qt::Key_0);
  }
  if (const int16_t code = ControlKeyCode(qtKey)) return code;
  // On a US layout Shift+2 arrives as Key_At and gives 50, the code of the 2 key itself.
  if (const int16_t code = ShiftedDigitKey(qtKey)) return code;
  return SymbolKey(qtKey);
}

int16_t VirtualKeyCode(const QKeyEvent& event) {
  return VirtualKeyCode(event.key(), event.modifiers());
}

int16_t ControlKeyCode(int qtKey) {
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
    // F24, the last key of the range, gives 112 + 23 = 135.
    return static_cast<int16_t>(kF1 + qtKey - Qt::Key_F1);
  }
  return NavigationKey(qtKey);
}

int16_t UsCharacterCode(char32_t c) {
  if (c >= U'a' && c <= U'z') return static_cast<int16_t>(kLetterA + c - U'a');
  if (c >= U'A' && c <= U'Z') return static_cast<int16_t>(kLetterA + c - U'A');
  // Qt's keys of the ASCII symbols are their characters.
  return c < 0x80 ? SymbolKey(static_cast<int>(c)) : int16_t{0};
}

int16_t ShiftMask(Qt::KeyboardModifiers modifiers) {
  // The bits add up, so Shift with Alt gives 5; other modifiers, such as Meta, leave the mask
  // alone.
  int16_t mask = 0;
  if (modifiers.testFlag(Qt::ShiftModifier)) mask |= 1;
  if (modifiers.testFlag(Qt::ControlModifier)) mask |= 2;
  if (modifiers.testFlag(Qt::AltModifier)) mask |= 4;
  return mask;
}

int16_t MouseButtonCode(Qt::MouseButton button) {
  // Qt's values of the first five buttons are Windows' values already.
  const auto value = static_cast<unsigned>(button);
  // 0x4000 is the highest single bit that is still positive in an int16_t; the next button,
  // 0x8000, would turn negative, so it gives 0.
  return value <= 0x4000 ? static_cast<int16_t>(value) : 0;
}

}  // namespace lumora::platform::qt
