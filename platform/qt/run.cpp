#include "platform/qt/run.h"

#include <QApplication>
#include <QFile>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/qt/component_loader.h"
#include "platform/qt/qt_toolkit.h"

namespace lumora::platform::qt {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A Wayland client cannot place its own window; where X11 is there as well,
// and the user has not chosen, the window goes to X11.
void ChoosePlatform() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && IsSet("WAYLAND_DISPLAY") && IsSet("DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
}

// The folder of the running program, before Qt is there to tell it.
std::string ExecutableDir() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string file(path, static_cast<size_t>(length));
  const size_t slash = file.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : file.substr(0, slash);
}

}  // namespace

int Run(int argc, char** argv, const SinkFactory& create) {
  ChoosePlatform();
  // The component takes a while to load; it loads while Qt starts.
  std::thread warmUp = WarmUpComponent(ExecutableDir());
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // What Qt left of the arguments after taking its own options.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  QtToolkit toolkit(std::move(arguments),
                    QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
  std::unique_ptr<EventSink> sink = create(toolkit);
  toolkit.SetEventSink(sink.get());
  if (sink) sink->Form_Load();
  const int status = QApplication::exec();
  warmUp.join();
  toolkit.SetEventSink(nullptr);
  return status;
}

}  // namespace lumora::platform::qt
