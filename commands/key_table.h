// The key table: which Windows virtual-key code runs which command, and what
// the mouse buttons do.
#pragma once

#include <cstdint>
#include <optional>

namespace lumora::commands {

enum class Command {
  Previous,
  Next,
  Last,
  First,
  CaptionToggle,
  RotationMode,
  FullScreen,
  Quit,
  MoveRight,
  MoveLeft,
  MoveUp,
  MoveDown,
  Grow,
  Shrink,
  PresetTopRight,
  PresetTopLeft,
  PresetBottomLeft,
  PresetBottomRight,
  Help,
  Interval,
};

struct KeyBinding {
  int16_t code;
  Command command;
  // The digit for Interval; 0 for every other command.
  int16_t argument = 0;
};

// In the order the keys are tested; the first row with the code wins.
inline constexpr KeyBinding kKeyTable[] = {
    {1, Command::Previous},            // what Windows sends for the left mouse button
    {37, Command::Previous},           // Left arrow
    {8, Command::Previous},            // Backspace
    {33, Command::Previous},           // Page Up
    {38, Command::Previous},           // Up arrow
    {2, Command::Next},                // what Windows sends for the right mouse button
    {39, Command::Next},               // Right arrow
    {9, Command::Next},                // Tab
    {32, Command::Next},               // Space
    {34, Command::Next},               // Page Down
    {40, Command::Next},               // Down arrow
    {35, Command::Last},               // End
    {36, Command::First},              // Home
    {84, Command::CaptionToggle},      // T
    {78, Command::CaptionToggle},      // N
    {69, Command::RotationMode},       // E
    {82, Command::RotationMode},       // R
    {70, Command::FullScreen},         // F
    {13, Command::FullScreen},         // Enter
    {122, Command::FullScreen},        // F11
    {88, Command::Quit},               // X
    {90, Command::Quit},               // Z
    {67, Command::Quit},               // C
    {27, Command::Quit},               // Esc
    {115, Command::Quit},              // F4
    {102, Command::MoveRight},         // keypad 6
    {100, Command::MoveLeft},          // keypad 4
    {104, Command::MoveUp},            // keypad 8
    {98, Command::MoveDown},           // keypad 2
    {107, Command::Grow},              // keypad +
    {187, Command::Grow},              // = and +
    {109, Command::Shrink},            // keypad -
    {189, Command::Shrink},            // - and _
    {105, Command::PresetTopRight},    // keypad 9
    {103, Command::PresetTopLeft},     // keypad 7
    {97, Command::PresetBottomLeft},   // keypad 1
    {99, Command::PresetBottomRight},  // keypad 3
    {112, Command::Help},              // F1
    {191, Command::Help},              // / and ? on a US layout
    {48, Command::Interval, 0},        // main keyboard's digits 0 to 9
    {49, Command::Interval, 1},
    {50, Command::Interval, 2},
    {51, Command::Interval, 3},
    {52, Command::Interval, 4},
    {53, Command::Interval, 5},
    {54, Command::Interval, 6},
    {55, Command::Interval, 7},
    {56, Command::Interval, 8},
    {57, Command::Interval, 9},
};

// The first row bound to the code; nullopt for a key no row binds.
constexpr std::optional<KeyBinding> LookUpKey(int16_t code) {
  for (const KeyBinding& row : kKeyTable)
    if (row.code == code) return row;
  return std::nullopt;
}

namespace detail {
constexpr bool NoCodeTwice() {
  for (const KeyBinding& a : kKeyTable) {
    int rows = 0;
    for (const KeyBinding& b : kKeyTable) rows += a.code == b.code;
    if (rows != 1) return false;
  }
  return true;
}
}  // namespace detail

// A code in two rows would make the order matter; it does not.
static_assert(detail::NoCodeTwice());

// The left button goes on and the right button back (the reverse of key
// codes 1 and 2); other buttons run no command.
constexpr std::optional<Command> MouseCommand(int16_t intButton) {
  if (intButton == 1) return Command::Next;
  if (intButton == 2) return Command::Previous;
  return std::nullopt;
}

// The way a command moves through the list: +1 on, -1 back, 0 for a command
// that keeps the direction the viewer was going.
constexpr int Travel(Command command) {
  if (command == Command::Next) return +1;
  if (command == Command::Previous) return -1;
  return 0;
}

}  // namespace lumora::commands
