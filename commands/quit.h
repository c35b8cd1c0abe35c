#pragma once

#include "platform/toolkit.h"

namespace lumora::commands {

// Unloads the window, whose unload handler ends the program; a caller must
// run nothing after it.
void Quit(platform::Toolkit& toolkit);

}  // namespace lumora::commands
