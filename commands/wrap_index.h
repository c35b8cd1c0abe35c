#pragma once

#include "app/form1_state.h"

namespace lumora::commands {

// Brings lngIndex back into strFiles: past the end wraps to the first entry,
// before the start to the last, then steps forward over empty entries.
void WrapIndex(Form1State& state);

}  // namespace lumora::commands
