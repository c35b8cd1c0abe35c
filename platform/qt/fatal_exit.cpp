#include "platform/qt/fatal_exit.h"

#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace lumora::platform::qt {
namespace {

void Report(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
  std::fprintf(stderr, "%s\n", text.constData());
  // Qt's next step after this warning is exit(1) from its event thread, while
  // the other threads run on; ending here leaves them nothing to trip over.
  const bool displayLost =
      type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
  if (type == QtFatalMsg || displayLost) {
    std::fflush(stderr);
    // Not abort(): nothing is wrong with the program, and a core would be noise.
    _exit(1);
  }
}

int& ExitStatus() {
  static int status = 1;
  return status;
}

void EndAtOnce() {
  std::fflush(nullptr);
  _exit(ExitStatus());
}

}  // namespace

void EndAtOnceOnExit() { std::atexit(EndAtOnce); }

void SetExitStatus(int status) { ExitStatus() = status; }

void EndQuietlyOnFatalErrors() {
  std::signal(SIGPIPE, SIG_IGN);
  qInstallMessageHandler(Report);
}

}  // namespace lumora::platform::qt
