/*
 * Stores the digit as given, so its range rests on the caller.
 */
#include "commands/interval.h"

namespace lumora::commands {

void SetInterval(Form1State& state, int16_t digit) { state.intDelay = digit; }

}  // namespace lumora::commands
