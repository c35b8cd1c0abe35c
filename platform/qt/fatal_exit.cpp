#include "platform/qt/fatal_exit.h"

#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <csignal>
#include <cstdio>

namespace lumora::platform::qt {
namespace {

void Report(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
  std::fprintf(stderr, "%s\n", text.constData());
  if (type == QtFatalMsg) {
    std::fflush(stderr);
    // Not abort(): nothing is wrong with the program, and a core would be noise.
    _exit(1);
  }
}

}  // namespace

void EndQuietlyOnFatalErrors() {
  std::signal(SIGPIPE, SIG_IGN);
  qInstallMessageHandler(Report);
}

}  // namespace lumora::platform::qt
