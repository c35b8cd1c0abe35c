// The program's start on Qt: application, toolkit, sink, load, event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/toolkit.h"

namespace lumora::platform::qt {

using SinkFactory = std::function<std::unique_ptr<EventSink>(Toolkit&)>;
// The folder the program will list for a command line, or an empty text.
using FolderOf = std::function<std::string(const std::string& commandLine)>;

// Creates the toolkit, has create make the sink and raises Form_Initialize,
// then creates the application, raises Form_Load and runs the event loop;
// returns the loop's exit code. The folder that folderOf names is read while
// the toolkit starts.
int Run(int argc, char** argv, const SinkFactory& create, const FolderOf& folderOf);

}  // namespace lumora::platform::qt
