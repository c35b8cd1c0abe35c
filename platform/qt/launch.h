// What the program needs before Qt is loaded: its command line, its own folder and the folders
// its modules may be in. Nothing here uses Qt.
#pragma once

#include <string>
#include <vector>

namespace lumora::platform::qt {

// The arguments as the command line: joined by single blanks.
std::string JoinArguments(const std::vector<std::string>& arguments);

// The folder of the running executable, without a '/' at the end; empty when it cannot be told.
std::string ExecutableDir();

// Where the program's modules (the window's and the component's) may be: beside the executable
// (the build tree) and, installed, in <exe dir>/../lib/lumora/. None for a relative folder.
std::vector<std::string> ModuleDirectories(const std::string& executableDir);

}  // namespace lumora::platform::qt
