#pragma once

#include "app/form1_state.h"

namespace lumora::commands {

// The next rotation mode: 2, 0, 1, 2, and so on.
void CycleRotationMode(Form1State& state);

}  // namespace lumora::commands
