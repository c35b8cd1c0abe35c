#include "platform/qt/run.h"

#include <QApplication>
#include <QThreadPool>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/component_loader.h"
#include "platform/qt/environment.h"
#include "platform/qt/fatal_exit.h"
#include "platform/qt/launch.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/qt/screen_ahead.h"

namespace lumora::platform::qt {
namespace {

// A Wayland client cannot place its own window; where X11 is there as well,
// and the user has not chosen, the window goes to X11.
void ChoosePlatform() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && IsSet("WAYLAND_DISPLAY") && IsSet("DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
}

// Without a session bus, libdbus would run dbus-launch to start one when
// Qt's accessibility bridge asks for it; the viewer runs no other program.
void NeverLaunchASessionBus() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  }
}

// Qt's drawing through X shared memory ends the connection when the server
// fails to make a segment, which a busy X server does now and then; the
// window is drawn over the socket instead, at a millisecond a picture.
void DrawWithoutSharedMemory() { setenv("QT_XCB_NO_MITSHM", "1", 0); }

}  // namespace

int Run(int argc, char** argv, const SinkFactory& create, ReadAhead readAhead) {
  ChoosePlatform();
  NeverLaunchASessionBus();
  DrawWithoutSharedMemory();
  EndQuietlyOnFatalErrors();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string folder = readAhead.folder;
  // The component's module gets going while Qt starts; the component is looked for beside the
  // executable.
  const std::string executableDir = ExecutableDir();
  if (!folder.empty()) LoadComponentAhead(executableDir);
  // The folder is the whole command line: Qt is given the program's name
  // alone, so that it takes no argument for an option of its own (-style,
  // -reverse, ...); its settings come from its environment variables.
  int qtArgc = argc > 0 ? 1 : 0;
  // Qt splits the scaling and conversion of a large picture over a pool of threads, one a core;
  // the pictures come at the window's size and the decoding threads run side by side already,
  // so two are enough, and idle ones end sooner.
  QThreadPool::globalInstance()->setMaxThreadCount(2);
  QThreadPool::globalInstance()->setExpiryTimeout(5000);
  // Made after the toolkit and the sink, and ended after them.
  std::optional<QApplication> application;
  ScreenAhead screen = folder.empty() ? ScreenAhead{} : ReadScreenAhead();
  QtToolkit toolkit(std::move(arguments), executableDir, std::move(readAhead), screen.pixels);
  std::unique_ptr<EventSink> sink = create(toolkit);
  // The list is made and the first picture begins to decode while Qt starts (about 10 ms on
  // its X connection and plugins).
  if (sink) sink->Form_Initialize();
  application.emplace(qtArgc, argv);
  screen.connection.reset();
  QApplication::setQuitOnLastWindowClosed(false);
  toolkit.OpenWindows();
  toolkit.SetEventSink(sink.get());
  if (sink) sink->Form_Load();
  // The first picture is decoding now; the caption's font loads meanwhile.
  toolkit.Caption().LoadFont();
  EndAtOnceOnExit();
  const int status = QApplication::exec();
  toolkit.SetEventSink(nullptr);
  sink.reset();
  SetExitStatus(status);
  return status;
}

}  // namespace lumora::platform::qt
