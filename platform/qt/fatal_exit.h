// How the program ends when the display goes away.
#pragma once

namespace lumora::platform::qt {

// Makes Qt's fatal errors (no display at start, among others) end the process
// with status 1 after their message instead of aborting with a core dump, and
// keeps a write to a closed display connection from killing it by SIGPIPE.
void EndQuietlyOnFatalErrors();

// From here on an exit() ends the process at once with its status (1 unless
// SetExitStatus said otherwise), running no static destructors: Qt calls
// exit(1) when the display connection breaks, while decoding threads may
// still be using what those destructors would tear down.
void EndAtOnceOnExit();
// The status an exit() after EndAtOnceOnExit ends with.
void SetExitStatus(int status);

}  // namespace lumora::platform::qt
