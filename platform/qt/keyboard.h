// The key presses of the program's window, by the key's position and the
// keyboard's layout: on X11 against the X server's keymap, read again after
// every change of layout; on Wayland against the symbol each key typed; on
// other platforms by Qt's key alone.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <memory>

#include "platform/qt/keyboard_layout.h"

struct xcb_connection_t;
struct xkb_context;
class QKeyEvent;

namespace lumora::platform::qt {

class Keyboard final : public QAbstractNativeEventFilter {
 public:
  Keyboard();
  ~Keyboard() override;
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The Windows virtual-key code of a press. The first press on X11 reads
  // the keymap and starts watching for changes.
  int16_t VirtualKeyCode(const QKeyEvent& event);

  // Marks the keymap stale at the X server's notice of a new keyboard or map.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  enum class Platform { Unknown, X11, Wayland, Other };

  void Start();
  XkbKeymap FetchKeymap();

  Platform m_platform = Platform::Unknown;
  xcb_connection_t* m_connection = nullptr;
  xkb_context* m_context = nullptr;
  uint8_t m_xkbEvent = 0;
  bool m_stale = false;
  KeyboardLayout m_layout;
};

}  // namespace lumora::platform::qt
