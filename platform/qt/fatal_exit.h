// How the program ends when the display goes away.
#pragma once

namespace lumora::platform::qt {

// Makes Qt's fatal errors (no display at start, among others) end the process
// with status 1 after their message instead of aborting with a core dump, and
// keeps a write to a closed display connection from killing it by SIGPIPE.
void EndQuietlyOnFatalErrors();

}  // namespace lumora::platform::qt
