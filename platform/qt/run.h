// The program's start on Qt: application, toolkit, sink, load, event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/qt/directory_listing.h"
#include "platform/toolkit.h"

namespace lumora::platform::qt {

using SinkFactory = std::function<std::unique_ptr<EventSink>(Toolkit&)>;

// Creates the toolkit, has create make the sink and raises Form_Initialize,
// then creates the application, raises Form_Load and runs the event loop;
// returns the loop's exit code. readAhead is the program's folder (empty when the command line
// names none), begun to be read before Qt was loaded.
int Run(int argc, char** argv, const SinkFactory& create, ReadAhead readAhead);

}  // namespace lumora::platform::qt
