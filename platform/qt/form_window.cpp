#include "platform/qt/form_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "platform/qt/keymap.h"
#include "platform/qt/twips.h"
#include "platform/qt/x11_desktop.h"

namespace lumora::platform::qt {
namespace {

constexpr int kWindowManagerWaitMs = 500;

// Ends a local event loop at the watched widget's next resize.
class ResizeWatch final : public QObject {
 public:
  ResizeWatch(QWidget& widget, QEventLoop& loop) : m_widget(widget), m_loop(loop) {
    m_widget.installEventFilter(this);
  }
  ~ResizeWatch() override { m_widget.removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) m_loop.quit();
    return false;
  }

 private:
  QWidget& m_widget;
  QEventLoop& m_loop;
};

QRect AvailableGeometry(const QWidget& widget) {
  const QScreen* screen =
      widget.screen() != nullptr ? widget.screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : widget.geometry();
}

}  // namespace

FormWindow::FormWindow(SinkTimer& timer)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_timer(timer) {
  setWindowTitle(QStringLiteral("Lumora"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_image = new PictureWidget(this);
  m_caption = new CaptionLabel(this);  // created last, so drawn over the picture
  m_normalGeometry = geometry();
}

void FormWindow::SetEventSink(EventSink* sink) {
  m_sink = sink;
  m_image->SetEventSink(sink);
}

float FormWindow::Left() const { return WidgetLeft(*this); }
float FormWindow::Top() const { return WidgetTop(*this); }
float FormWindow::Width() const { return WidgetWidth(*this); }
float FormWindow::Height() const { return WidgetHeight(*this); }

// While maximised the window keeps filling the screen: moves and resizes are
// dropped, and leaving full screen brings back the size it had before.
void FormWindow::SetLeft(float twips) {
  if (m_state == WindowState::Normal) SetWidgetLeft(*this, twips);
}
void FormWindow::SetTop(float twips) {
  if (m_state == WindowState::Normal) SetWidgetTop(*this, twips);
}
void FormWindow::SetWidth(float twips) {
  if (m_state == WindowState::Normal) SetWidgetWidth(*this, twips);
}
void FormWindow::SetHeight(float twips) {
  if (m_state == WindowState::Normal) SetWidgetHeight(*this, twips);
}

bool FormWindow::WindowManagerRuns() const {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) return X11WindowManagerRuns();
  // A Wayland compositor is the window manager; the other platforms
  // (offscreen, framebuffers) have none.
  return platform.startsWith(QLatin1String("wayland"));
}

void FormWindow::AwaitResize() {
  TimerHold hold(m_timer);
  QEventLoop loop;
  ResizeWatch watch(*this, loop);
  QTimer::singleShot(kWindowManagerWaitMs, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void FormWindow::SetState(WindowState state) {
  if (state == m_state) return;
  const bool managed = isVisible() && WindowManagerRuns();
  if (state == WindowState::Maximised) {
    m_normalGeometry = geometry();
    m_state = state;
    if (!managed) {
      setGeometry(AvailableGeometry(*this));
      return;
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    if (geometry() != AvailableGeometry(*this)) AwaitResize();
    return;
  }
  m_state = state;
  if (managed && windowState().testFlag(Qt::WindowMaximized)) {
    setWindowState(windowState() & ~Qt::WindowMaximized);
    if (geometry() != m_normalGeometry) AwaitResize();
  }
  setGeometry(m_normalGeometry);
}

void FormWindow::Show() {
  KeepOutOfTaskbar(*this);
  show();

  activateWindow();
  setFocus(Qt::OtherFocusReason);
}

void FormWindow::Unload() {
  int16_t cancel = 0;
  if (m_sink != nullptr) m_sink->Form_Unload(cancel);
  if (cancel != 0) return;
  hide();
  QCoreApplication::quit();
}

void FormWindow::paintEvent(QPaintEvent* event) {
  // Painted here rather than by a style sheet, which message boxes would inherit.
  QPainter painter(this);
  painter.fillRect(event->rect(), Qt::black);
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (m_sink != nullptr)
    m_sink->Form_KeyDown(m_keyboard.VirtualKeyCode(*event), ShiftMask(event->modifiers()));
}

void FormWindow::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (m_sink == nullptr) return;
  const QPointF at = event->position();
  m_sink->Form_MouseDown(MouseButtonCode(event->button()), ShiftMask(event->modifiers()),
                         static_cast<float>(at.x()) * TwipsPerPixelX(),
                         static_cast<float>(at.y()) * TwipsPerPixelY());
}

void FormWindow::closeEvent(QCloseEvent* event) {
  // The window manager's close request unloads like the quit command; the
  // window goes only if the unload goes ahead.
  event->ignore();
  Unload();
}

bool FormWindow::focusNextPrevChild(bool) { return false; }

}  // namespace lumora::platform::qt
