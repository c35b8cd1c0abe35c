// The window toolkit as the rest of the program sees it, subject by subject:
// the window and its controls (window.h), the files (files.h), decoding
// (decoding.h), the event loop (event_loop.h) and the process (process.h).
// No type of the underlying toolkit appears here, so the core builds and is
// tested without one. Everything is called from the user-interface thread
// but for the calls each subject names as safe from any thread.
#pragma once

#include "platform/decoding.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/window.h"

namespace lumora::platform {

class Toolkit : public Screen,
                public Dialogs,
                public Files,
                public Decoding,
                public EventLoop,
                public Process {
 public:
  virtual Window& Form() = 0;
  virtual PictureControl& Image1() = 0;
  virtual Label& Caption() = 0;
  virtual void SetEventSink(EventSink* sink) = 0;
};

}  // namespace lumora::platform
