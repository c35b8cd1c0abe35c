// Key presses read against real keymaps compiled from the system's XKB data,
// as X11 reports them: the key code, the symbol typed, Shift and the group.
#include "platform/qt/keyboard_layout.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <QChar>
#include <QKeyEvent>
#include <map>
#include <string>

#include "platform/qt/keymap.h"

namespace lumora::platform::qt {
namespace {

xkb_keymap* Keymap(const std::string& layouts) {
  static std::map<std::string, XkbKeymap> compiled;
  XkbKeymap& keymap = compiled[layouts];
  if (!keymap) keymap = CompileKeymap(layouts.c_str());
  return keymap.get();
}

// What X11 reports for a press of the key named (XKB's names: "AE01" is the
// digit row's 1, "AD01" the key of a US Q) on the keymap's group.
struct Press {
  xkb_keycode_t key = XKB_KEYCODE_INVALID;
  xkb_keysym_t sym = XKB_KEY_NoSymbol;
  int qtKey = Qt::Key_unknown;
  bool shift = false;
  xkb_layout_index_t group = 0;

  Press(xkb_keymap* keymap, xkb_layout_index_t group, const char* name, bool shift)
      : key(xkb_keymap_key_by_name(keymap, name)), shift(shift), group(group) {
    xkb_state* state = xkb_state_new(keymap);
    const xkb_mod_mask_t mods =
        shift ? 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT) : 0u;
    xkb_state_update_mask(state, mods, 0, 0, 0, 0, group);
    sym = xkb_state_key_get_one_sym(state, key);
    xkb_state_unref(state);
    // Qt's key of a character is the character in upper case.
    if (const char32_t c = xkb_keysym_to_utf32(sym)) qtKey = static_cast<int>(QChar::toUpper(c));
  }

  int16_t CodeOn(KeyboardLayout& layout) const {
    const QKeyEvent event(QEvent::KeyPress, qtKey, shift ? Qt::ShiftModifier : Qt::NoModifier, key,
                          sym, (shift ? 1u : 0u) | group << 13);
    return layout.VirtualKeyCode(event);
  }
};

struct PositionCase {
  const char* layouts;
  xkb_layout_index_t group;
  const char* key;
  bool shift;
  int expected;
};

constexpr bool kShift = true, kPlain = false;

// The key's code on its layout, in the group, with or without Shift.
const PositionCase kPositionCases[] = {
    // The digit row by position, whatever it types.
    {"us", 0, "AE01", kPlain, 49},
    {"us", 0, "AE01", kShift, 49},
    {"fr", 0, "AE01", kPlain, 49},  // &
    {"fr", 0, "AE01", kShift, 49},  // 1
    {"fr", 0, "AE06", kPlain, 54},  // -
    {"fr", 0, "AE08", kPlain, 56},  // _
    {"fr", 0, "AE10", kPlain, 48},  // à
    {"de", 0, "AE07", kShift, 55},  // /
    {"de", 0, "AE10", kShift, 48},  // =
    {"ru", 0, "AE07", kShift, 55},  // ?
    {"us,ru", 1, "AE09", kPlain, 57},
    // Latin letters by the layout.
    {"us", 0, "AB01", kPlain, 90},
    {"us", 0, "AD05", kShift, 84},
    {"fr", 0, "AD02", kPlain, 90},  // z
    {"fr", 0, "AB01", kPlain, 87},  // w
    {"fr", 0, "AD01", kShift, 65},  // A
    {"fr", 0, "AC10", kPlain, 77},  // m
    {"de", 0, "AD06", kPlain, 90},  // z
    {"de", 0, "AB01", kPlain, 89},  // y
    {"de", 0, "AB01", kShift, 89},
    // Other scripts: the US letter at the position.
    {"ru", 0, "AB02", kPlain, 88},   // ч
    {"ru", 0, "AB02", kShift, 88},   // Ч
    {"ru", 0, "AD05", kPlain, 84},   // е
    {"ru", 0, "AB01", kPlain, 90},   // я
    {"ru", 0, "AD11", kPlain, 219},  // х, where US has [
    {"us,ru", 1, "AB02", kPlain, 88},
    {"us,ru", 1, "AD05", kShift, 84},
    {"us,ru", 0, "AD05", kPlain, 84},
    {"gr", 0, "AB02", kPlain, 88},  // χ
    {"gr", 0, "AD05", kPlain, 84},  // τ
    {"gr", 0, "AB03", kPlain, 67},  // ψ
    // Symbol keys by the characters they carry, shifted or not.
    {"us", 0, "AE12", kPlain, 187},
    {"us", 0, "AE12", kShift, 187},
    {"us", 0, "AE11", kShift, 189},
    {"us", 0, "AB10", kPlain, 191},
    {"us", 0, "AB10", kShift, 191},
    {"us", 0, "AC10", kShift, 186},
    {"fr", 0, "AE12", kPlain, 187},  // = +
    {"fr", 0, "AE12", kShift, 187},
    {"fr", 0, "AB07", kPlain, 191},  // , ?
    {"fr", 0, "AB09", kPlain, 191},  // : /
    {"fr", 0, "AB08", kShift, 186},  // ; .
    {"fr", 0, "AE11", kPlain, 0},    // ) °
    {"fr", 0, "AB10", kShift, 0},    // ! §
    {"de", 0, "AD12", kPlain, 187},  // + *
    {"de", 0, "AD12", kShift, 187},
    {"de", 0, "AB10", kPlain, 189},  // - _
    {"de", 0, "AB10", kShift, 189},
    {"de", 0, "AE11", kPlain, 191},  // ß ?
    {"de", 0, "AE12", kPlain, 0},    // dead keys
    {"de", 0, "AC10", kPlain, 0},    // ö
    {"ru", 0, "AE12", kShift, 187},
    {"ru", 0, "AE11", kPlain, 189},
    {"ru", 0, "BKSL", kShift, 191},  // \ /
    {"us,ru", 1, "AE12", kPlain, 187},
    {"us,ru", 1, "BKSL", kPlain, 191},  // \ / in the Russian group
    {"us,ru", 0, "BKSL", kPlain, 220},  // \ | in the US one
    {"us,ru", 1, "AB10", kShift, 190},  // . ,
    {"gr", 0, "AD01", kPlain, 186},     // ; :
};

TEST(KeyboardLayout, KeysFollowTheirPositionAndLayout) {
  for (const PositionCase& c : kPositionCases) {
    xkb_keymap* keymap = Keymap(c.layouts);
    ASSERT_NE(keymap, nullptr) << "no XKB data for " << c.layouts;
    KeyboardLayout layout(XkbKeymap(xkb_keymap_ref(keymap)));
    const Press press(keymap, c.group, c.key, c.shift);
    ASSERT_NE(press.key, XKB_KEYCODE_INVALID) << c.key;
    EXPECT_EQ(press.CodeOn(layout), c.expected)
        << c.layouts << " group " << c.group << " " << c.key << (c.shift ? " with Shift" : "");
  }
}

// The 47 keys of a US keyboard's typing area, the digit row included.
bool IsUsTypingKey(const std::string& name) {
  return (name.size() == 4 && name[0] == 'A' &&
          std::string("EDCB").find(name[1]) != std::string::npos) ||
         name == "TLDE" || name == "BKSL";
}

TEST(KeyboardLayout, AUsKeyboardGivesWhatQtsKeyGave) {
  xkb_keymap* us = Keymap("us");
  ASSERT_NE(us, nullptr);
  KeyboardLayout layout(XkbKeymap(xkb_keymap_ref(us)));
  int presses = 0;
  for (xkb_keycode_t key = xkb_keymap_min_keycode(us); key <= xkb_keymap_max_keycode(us); ++key) {
    const char* name = xkb_keymap_key_get_name(us, key);
    if (name == nullptr || !IsUsTypingKey(name)) continue;
    for (const bool shift : {false, true}) {
      const Press press(us, 0, name, shift);
      if (press.sym == XKB_KEY_NoSymbol) continue;  // AE13 and AB11 of other keyboards
      ++presses;
      EXPECT_EQ(press.CodeOn(layout), VirtualKeyCode(press.qtKey, Qt::NoModifier))
          << name << (shift ? " with Shift" : "");
    }
  }
  EXPECT_EQ(presses, 2 * 47);
}

TEST(KeyboardLayout, KeypadControlKeysAndKeysWithoutACodeGoByQtsKey) {
  KeyboardLayout layout(CompileKeymap("fr"));
  struct ControlCase {
    quint32 keyCode;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    int expected;
  } cases[] = {
      {85, Qt::Key_6, Qt::KeypadModifier, 102},  // Num Lock on
      {85, Qt::Key_Right, Qt::KeypadModifier, 39},  {86, Qt::Key_Plus, Qt::KeypadModifier, 107},
      {82, Qt::Key_Minus, Qt::KeypadModifier, 109}, {67, Qt::Key_F1, Qt::NoModifier, 112},
      {9, Qt::Key_Escape, Qt::NoModifier, 27},      {65, Qt::Key_Space, Qt::ShiftModifier, 32},
      {36, Qt::Key_Return, Qt::NoModifier, 13},     {50, Qt::Key_Shift, Qt::ShiftModifier, 16},
      {0, Qt::Key_Exclam, Qt::ShiftModifier, 49},  // made up, without a key code
  };
  for (const ControlCase& c : cases) {
    const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, c.keyCode, 0, 0);
    EXPECT_EQ(layout.VirtualKeyCode(event), c.expected) << "key code " << c.keyCode;
  }
}

// Without the display's keymap, as on Wayland, the symbol typed decides.
TEST(KeyboardLayout, WithoutAKeymapTheTypedSymbolDecides) {
  KeyboardLayout layout;
  const PositionCase cases[] = {
      {"fr", 0, "AE01", kPlain, 49},  {"fr", 0, "AD02", kPlain, 90},
      {"de", 0, "AB01", kShift, 89},  {"ru", 0, "AB02", kPlain, 88},
      {"ru", 0, "AD05", kShift, 84},  {"de", 0, "AE11", kShift, 191},
      {"de", 0, "AB10", kShift, 189}, {"fr", 0, "AE12", kPlain, 187},
      {"fr", 0, "AB10", kPlain, 0},
  };
  for (const PositionCase& c : cases) {
    xkb_keymap* keymap = Keymap(c.layouts);
    ASSERT_NE(keymap, nullptr);
    const Press press(keymap, c.group, c.key, c.shift);
    EXPECT_EQ(press.CodeOn(layout), c.expected)
        << c.layouts << " " << c.key << (c.shift ? " with Shift" : "");
  }
}

}  // namespace
}  // namespace lumora::platform::qt
