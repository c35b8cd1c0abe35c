// Key presses read by the key's position and the keyboard's layout through XKB
// keymaps, so that a key does the same on every layout: the digit row by
// position, letters by the layout's Latin letter (or, for another script, the
// US letter at that position), symbol keys by the characters they carry.
#pragma once

#include <cstdint>
#include <memory>

struct xkb_keymap;
class QKeyEvent;

namespace lumora::platform::qt {

struct XkbKeymapUnref {
  void operator()(xkb_keymap* keymap) const;
};
using XkbKeymap = std::unique_ptr<xkb_keymap, XkbKeymapUnref>;

// A keymap compiled from the system's XKB data for comma-separated layouts
// ("fr", "us,ru"); null when there is no such data.
XkbKeymap CompileKeymap(const char* layouts);

// Reads key presses whose native scan code is the key's X key code, as on X11
// (and Wayland: evdev code + 8) with the layout group in bits 13-14 of the
// native modifiers, as X11 gives it.
class KeyboardLayout {
 public:
  // keymap: the keymap behind the key codes. Without one, the symbol a key
  // typed (the native virtual key) stands for the key's characters.
  explicit KeyboardLayout(XkbKeymap keymap = nullptr);
  ~KeyboardLayout();
  KeyboardLayout(const KeyboardLayout&) = delete;
  KeyboardLayout& operator=(const KeyboardLayout&) = delete;

  void SetKeymap(XkbKeymap keymap);

  // The Windows virtual-key code of the press. Keypad, function, navigation
  // and modifier keys, and presses without a key code, go by Qt's key.
  int16_t VirtualKeyCode(const QKeyEvent& event);

 private:
  // A US keymap, compiled the first time a key of another script needs it.
  xkb_keymap* Us();

  XkbKeymap m_keymap;
  XkbKeymap m_us;
  bool m_usCompiled = false;
};

}  // namespace lumora::platform::qt
