/*
 * Joins the help text's pieces, which carry their own spaces, and shows the result in a message
 * box.
 */
#include "commands/help.h"

#include <string>

namespace lumora::commands {

std::string HelpText() {
  std::string text(kHelpIntroduction);
  text += kComponentPublisherDomain;
  text += kHelpConclusion;
  return text;
}

void ShowHelp(platform::Toolkit& toolkit) { toolkit.MessageBox(HelpText()); }

}  // namespace lumora::commands
