/*
 * Talks to the X server over Qt's own connection, to change a window's state or place and to look
 * for a window manager. Each public function starts from Connection and gives up when that is
 * null. Those that change something flush their requests at the end, so that they leave at once;
 * each question about an atom or a property waits for its reply, a round trip apiece.
 */
#include "platform/qt/x11_desktop.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/qt/xcb_reply.h"

namespace lumora::platform::qt {
namespace {

xcb_connection_t* Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // The connection stays Qt's: it is borrowed here and must not be closed.
  return x11 != nullptr ? x11->connection() : nullptr;
}

// The server makes the atom if it does not exist yet, so XCB_ATOM_NONE means that the request
// failed, not that the name is unknown.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t Root(xcb_connection_t* c) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  return screen != nullptr ? screen->root : xcb_window_t{XCB_WINDOW_NONE};
}

std::optional<xcb_window_t> WindowProperty(xcb_connection_t* c, xcb_window_t window,
                                           xcb_atom_t property) {
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
  // A missing property comes back with format 0, and one of another type with no value, so both
  // tests are needed before four bytes are read.
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool HasAtom(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t atom) {
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr));
  if (!reply || reply->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 12 bytes hold 3 atoms.
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  for (int i = 0; i < count; ++i) {
    if (atoms[i] == atom) return true;
  }
  return false;
}

}  // namespace

void KeepOutOfTaskbar(QWidget& window) {
  xcb_connection_t* c = Connection();
  if (c == nullptr || !window.isWindow()) return;
  // winId makes the native window if there is none yet, so the property can be written before the
  // window is first shown.
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
  const xcb_atom_t skip = Atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
  if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;
  if (!window.isVisible()) {
    // Qt merges what it finds here into the state it sets when mapping.
    if (!HasAtom(c, id, state, skip)) {
      // Appending keeps the states already on the window, and the test above keeps this one from
      // being listed twice.
      xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &skip);
    }
  } else {
    // Zeroed first, so data32[2] stays 0: the message names one state to change and no second.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = state;
    event.data.data32[0] = 1;  // _NET_WM_STATE_ADD
    event.data.data32[1] = skip;
    event.data.data32[3] = 1;  // from an application
    // Sent to the root with both substructure masks, which is how the message reaches the window
    // manager rather than the window itself.
    xcb_send_event(c, 0, Root(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }
  xcb_flush(c);
}

void X11Place(QWidget& window, const QRect& rect) {
  xcb_connection_t* c = Connection();
  if (c == nullptr || !window.isWindow()) return;
  // The server counts device pixels, and takes no empty window.
  const qreal ratio = window.devicePixelRatioF();
  const auto device = [ratio](int pixels) { return static_cast<int>(std::lround(pixels * ratio)); };
  // The values must stand in the order of the mask's bits: x, y, width, height. A negative
  // position keeps its bits through the cast and the server reads it as signed. At a ratio of 1.5,
  // a width of 101 gives 151.5 and so 152, and a width of 0 becomes 1.
  const uint32_t values[] = {static_cast<uint32_t>(device(rect.x())),
                             static_cast<uint32_t>(device(rect.y())),
                             static_cast<uint32_t>(std::max(1, device(rect.width()))),
                             static_cast<uint32_t>(std::max(1, device(rect.height())))};
  xcb_configure_window(c, static_cast<xcb_window_t>(window.winId()),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(c);
}

bool X11WindowManagerRuns() {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return false;
  const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
  if (check == XCB_ATOM_NONE) return false;
  // The root names the manager's window, which names itself: a stale value
  // left by a manager that has gone fails the second test.
  const std::optional<xcb_window_t> child = WindowProperty(c, Root(c), check);
  // If the root names window 7 and window 7 names 7, the answer is true. If window 7 is gone or
  // lacks the property, the second lookup is empty and differs from child, so the answer is false.
  return child && WindowProperty(c, *child, check) == child;
}

}  // namespace lumora::platform::qt
