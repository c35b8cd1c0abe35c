/*
 * Turns key presses into virtual-key codes, in a way chosen by Qt's platform name at the first
 * press. On X11, Start fetches the server's keymap and installs the object as a native event
 * filter; the filter only sets m_stale, and the next press fetches the keymap again before asking
 * the layout. On Wayland the layout gets no keymap and goes by the event's own symbol.
 */
#include "platform/qt/keyboard.h"

#include <X11/extensions/XKB.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include "platform/qt/keymap.h"

namespace lumora::platform::qt {

Keyboard::Keyboard() = default;

Keyboard::~Keyboard() {
  // A non-null connection means Start went on to install the filter; the application may be gone
  // before this object.
  if (m_connection != nullptr && QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeNativeEventFilter(this);
  if (m_context != nullptr) xkb_context_unref(m_context);
}

void Keyboard::Start() {
  const QString name = QGuiApplication::platformName();
  if (name.startsWith(QLatin1String("wayland"))) {
    m_platform = Platform::Wayland;
    return;
  }
  m_platform = Platform::Other;
  if (name != QLatin1String("xcb")) return;
  // Set before the steps that can fail: after an early return the layout has no keymap and uses
  // the event's symbol, and Start does not run again.
  m_platform = Platform::X11;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  uint8_t firstEvent = 0;
  // Qt has set up XKB on its connection already; this gives its event number.
  if (!xkb_x11_setup_xkb_extension(
          x11->connection(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent, nullptr)) {
    return;
  }
  m_context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
  if (m_context == nullptr) return;
  m_connection = x11->connection();
  m_xkbEvent = firstEvent;
  // Qt selects the XKB notices on its connection; they pass through here.
  QCoreApplication::instance()->installNativeEventFilter(this);
  m_layout.SetKeymap(FetchKeymap());
}

XkbKeymap Keyboard::FetchKeymap() {
  const int32_t device = xkb_x11_get_core_keyboard_device_id(m_connection);
  if (device < 0) return nullptr;
  return XkbKeymap(
      xkb_x11_keymap_new_from_device(m_context, m_connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

int16_t Keyboard::VirtualKeyCode(const QKeyEvent& event) {
  if (m_platform == Platform::Unknown) Start();
  if (m_platform == Platform::Other) return qt::VirtualKeyCode(event);
  if (m_stale) {
    m_stale = false;
    m_layout.SetKeymap(FetchKeymap());
  }
  return m_layout.VirtualKeyCode(event);
}

bool Keyboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks an event sent by another client, so 0xd5 and 0x55 both count as event 0x55.
  if ((event->response_type & 0x7f) != m_xkbEvent) return false;
  // Every XKB event carries its own type in the second byte.
  const uint8_t xkbType = event->pad0;
  if (xkbType == XkbNewKeyboardNotify || xkbType == XkbMapNotify) m_stale = true;
  // False lets Qt handle the notice too.
  return false;
}

}  // namespace lumora::platform::qt
