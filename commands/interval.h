#pragma once

#include <cstdint>

#include "app/form1_state.h"

namespace lumora::commands {

// The auto-advance interval in whole seconds, 0 (off) to 9.
void SetInterval(Form1State& state, int16_t digit);

}  // namespace lumora::commands
