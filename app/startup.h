#pragma once

#include <string>

namespace lumora::app {

inline constexpr const char* kUsageMessage =
    "Pass a folder name as an argument to display all pictures in the folder. When pictures are "
    "displayed, press ? or F1 for other options.";

// The command line as a folder: a double quote at the end, then one at the
// start, is removed, and a '/' is appended when the text does not end in one.
std::string CleanFolder(std::string commandLine);

}  // namespace lumora::app
