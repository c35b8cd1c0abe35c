#include "platform/qt/qt_toolkit.h"

#include <QAbstractEventDispatcher>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/qt/cores.h"
#include "platform/qt/lower_case.h"
#include "platform/qt/picture_loader.h"
#include "platform/qt/twips.h"

namespace lumora::platform::qt {
namespace {

// Enough decoders to keep up with a held key, leaving a core to the rest: of
// the cores this process may run on, which may be fewer than the machine has.
int DecodingThreads() { return std::clamp(UsableCores() - 1, 1, 2); }

QSize PrimaryScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().size() : QSize();
}

}  // namespace

QtToolkit::QtToolkit(std::vector<std::string> arguments, std::string executableDir,
                     ReadAhead readAhead, std::optional<ScreenPixels> screenAhead)
    : m_screenAhead(screenAhead),
      m_components(std::move(executableDir), m_qt),
      m_commandLine(JoinArguments(arguments)),
      m_decoders(DecodingThreads()) {
  m_listing.Adopt(std::move(readAhead));
  if (qApp != nullptr) OpenWindows();
}

// A decode that waits for Qt is let go, to end.
QtToolkit::~QtToolkit() { m_qt.Open(m_qt.DevicePixelRatio()); }

void QtToolkit::OpenWindows() {
  if (m_form) return;
  m_qt.Open(qApp->devicePixelRatio());
  m_form = std::make_unique<FormWindow>(m_timer);
  m_form->SetEventSink(m_sink);
  m_timer.Begin();
}

void QtToolkit::SetEventSink(EventSink* sink) {
  m_sink = sink;
  m_timer.SetEventSink(sink);
  if (m_form) m_form->SetEventSink(sink);
}

// Until the window exists, Qt may not be asked: the screen is the one told ahead, at 96 dots an
// inch, or nothing.
float QtToolkit::ScreenWidth() const {
  if (!m_form) return m_screenAhead ? ToTwips(m_screenAhead->width, kTwipsAt96Dpi) : 0.0f;
  return ToTwips(PrimaryScreenSize().width(), TwipsPerPixelX());
}

float QtToolkit::ScreenHeight() const {
  if (!m_form) return m_screenAhead ? ToTwips(m_screenAhead->height, kTwipsAt96Dpi) : 0.0f;
  return ToTwips(PrimaryScreenSize().height(), qt::TwipsPerPixelY());
}

float QtToolkit::TwipsPerPixelY() const {
  if (!m_form) return m_screenAhead ? kTwipsAt96Dpi : 0.0f;
  return qt::TwipsPerPixelY();
}

void QtToolkit::MessageBox(const std::string& text) {
  TimerHold hold(m_timer);
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Lumora"),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok, m_form.get());
  box.setTextFormat(Qt::PlainText);
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    label->setWordWrap(true);
  }
  box.exec();
}

PicturePtr QtToolkit::LoadPicture(const DecodeRequest& request) {
  m_qt.Await();
  return qt::LoadPicture(request, m_qt.DevicePixelRatio());
}

std::unique_ptr<Component> QtToolkit::CreateComponent(const std::string& progId) {
  return m_components.Create(progId);
}

std::optional<FileStamp> QtToolkit::Stamp(const std::string& path) const {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{int64_t{info.st_size},
                   int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

std::string QtToolkit::LowerCase(std::string_view text) const { return qt::LowerCase(text); }

void QtToolkit::PumpEvents() {
  // Paint and window-system events only: input waits for the main loop, and
  // the timer too, so no handler of the sink runs inside this call.
  TimerHold hold(m_timer);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Input held back here stays queued; without a wake-up the main loop would
  // sleep on it until the next event arrives from the server.
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

double QtToolkit::Now() const {
  using Days = std::chrono::duration<double, std::ratio<86400>>;
  return std::chrono::duration_cast<Days>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void QtToolkit::EndProgram(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace lumora::platform::qt
