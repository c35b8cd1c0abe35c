// Runs one command of the key table or the mouse.
#pragma once

#include <cstdint>

#include "commands/key_table.h"
#include "model/form1_state.h"
#include "platform/toolkit.h"

namespace lumora::commands {

// What the handler does once the command has run.
enum class AfterCommand {
  // WrapIndex, then present the current picture.
  CommonStep,
  // The program is ending: nothing more may run.
  Nothing,
};

// Runs the command; argument is the key's digit for Command::Interval.
AfterCommand RunCommand(Command command, int16_t argument, Form1State& state,
                        platform::Toolkit& toolkit);

}  // namespace lumora::commands
