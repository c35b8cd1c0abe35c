/*
 * Turns a mouse button number into a command, with nullopt for buttons that do nothing.
 */
#include "commands/mouse.h"

namespace lumora::commands {

std::optional<Command> MouseCommand(int16_t intButton) {
  if (intButton == 1) return Command::Next;
  if (intButton == 2) return Command::Previous;
  return std::nullopt;
}

}  // namespace lumora::commands
