// The program's start on Qt: application, toolkit, sink, load, event loop.
#pragma once

#include <functional>
#include <memory>

#include "platform/toolkit.h"

namespace lumora::platform::qt {

using SinkFactory = std::function<std::unique_ptr<EventSink>(Toolkit&)>;

// Creates the application and the toolkit, has create make the sink, raises
// Form_Load and runs the event loop; returns the loop's exit code.
int Run(int argc, char** argv, const SinkFactory& create);

}  // namespace lumora::platform::qt
