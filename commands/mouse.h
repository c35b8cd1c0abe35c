#pragma once

#include <cstdint>
#include <optional>

#include "commands/key_table.h"

namespace lumora::commands {

// The left button goes on and the right button back (the reverse of key
// codes 1 and 2); other buttons run no command.
std::optional<Command> MouseCommand(int16_t intButton);

}  // namespace lumora::commands
