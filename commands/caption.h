#pragma once

#include "platform/toolkit.h"

namespace lumora::commands {

// Shows the caption when hidden and hides it when shown; the presentation
// leaves its visibility alone, so the choice holds for later pictures.
void ToggleCaption(platform::Label& label);

}  // namespace lumora::commands
