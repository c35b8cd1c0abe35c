/*
 * Asks the toolkit's form to unload and does no cleanup itself.
 */
#include "commands/quit.h"

namespace lumora::commands {

void Quit(platform::Toolkit& toolkit) { toolkit.Form().Unload(); }

}  // namespace lumora::commands
