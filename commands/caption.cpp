/*
 * Flips whatever visibility the label reports, keeping no flag of its own.
 */
#include "commands/caption.h"

namespace lumora::commands {

void ToggleCaption(platform::Label& label) { label.SetVisible(!label.Visible()); }

}  // namespace lumora::commands
