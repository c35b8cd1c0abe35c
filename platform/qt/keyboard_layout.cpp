#include "platform/qt/keyboard_layout.h"

#include <xkbcommon/xkbcommon.h>

#include <QChar>
#include <QKeyEvent>
#include <algorithm>
#include <utility>

#include "platform/qt/keymap.h"

namespace lumora::platform::qt {
namespace {

constexpr int16_t kDigit0 = 48;
// The X key codes of the main keyboard's 1 to 9 and 0, under every layout.
constexpr quint32 kDigitRowFirst = 10, kDigitRowLast = 19;
// The levels that count: unshifted and shifted.
constexpr xkb_level_index_t kLevels = 2;

// A key's characters, unshifted first.
struct Characters {
  char32_t at[kLevels] = {};
  int count = 0;

  void Add(xkb_keysym_t sym) {
    const char32_t c = xkb_keysym_to_utf32(sym);
    if (c != 0 && count < static_cast<int>(kLevels)) at[count++] = c;
  }
  const char32_t* begin() const { return at; }
  const char32_t* end() const { return at + count; }
};

Characters KeyCharacters(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t group) {
  Characters characters;
  // Out-of-range groups are brought back into range by libxkbcommon.
  for (xkb_level_index_t level = 0; level < kLevels; ++level) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, key, group, level, &syms) > 0)
      characters.Add(syms[0]);
  }
  return characters;
}

bool IsLatinLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool IsLetterOfAnotherScript(char32_t c) {
  return QChar::isLetter(c) && QChar::script(c) != QChar::Script_Latin;
}

// The US keys of = and +, - and _, / and ? are known by these characters
// wherever a layout puts them, ahead of the other characters a key carries.
bool IsNamedSymbol(char32_t c) {
  return c == U'=' || c == U'+' || c == U'-' || c == U'_' || c == U'/' || c == U'?';
}

// A Latin letter first, then a named symbol, then any other symbol of a US
// key; within each, the unshifted character first. 0 when none is there.
int16_t CodeOfCharacters(const Characters& characters) {
  for (const auto& wanted : {IsLatinLetter, IsNamedSymbol}) {
    const auto* found = std::find_if(characters.begin(), characters.end(), wanted);
    if (found != characters.end()) return UsCharacterCode(*found);
  }
  for (const char32_t c : characters) {
    if (const int16_t code = UsCharacterCode(c)) return code;
  }
  return 0;
}

}  // namespace

void XkbKeymapUnref::operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }

XkbKeymap CompileKeymap(const char* layouts) {
  // The user's XKB_DEFAULT_* variables would change the layout asked for.
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (context == nullptr) return nullptr;
  xkb_rule_names names{};
  names.layout = layouts;
  XkbKeymap keymap(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  xkb_context_unref(context);
  return keymap;
}

KeyboardLayout::KeyboardLayout(XkbKeymap keymap) : m_keymap(std::move(keymap)) {}

KeyboardLayout::~KeyboardLayout() = default;

void KeyboardLayout::SetKeymap(XkbKeymap keymap) { m_keymap = std::move(keymap); }

xkb_keymap* KeyboardLayout::Us() {
  if (!m_usCompiled) {
    m_us = CompileKeymap("us");
    m_usCompiled = true;
  }
  return m_us.get();
}

int16_t KeyboardLayout::VirtualKeyCode(const QKeyEvent& event) {
  const quint32 key = event.nativeScanCode();
  if (key >= kDigitRowFirst && key <= kDigitRowLast) {
    return static_cast<int16_t>(kDigit0 + (key - kDigitRowFirst + 1) % 10);
  }
  if (key == 0 || event.modifiers().testFlag(Qt::KeypadModifier)) return qt::VirtualKeyCode(event);
  if (const int16_t code = ControlKeyCode(event.key())) return code;

  Characters characters;
  if (m_keymap) {
    const auto group = static_cast<xkb_layout_index_t>((event.nativeModifiers() >> 13) & 3);
    characters = KeyCharacters(m_keymap.get(), key, group);
  } else {
    characters.Add(event.nativeVirtualKey());
  }
  if (characters.count == 0) return qt::VirtualKeyCode(event);
  if (const int16_t code = CodeOfCharacters(characters)) return code;
  if (std::none_of(characters.begin(), characters.end(), IsLetterOfAnotherScript)) return 0;

  // A letter of another script: the US key at the same position. Key names
  // match keymaps whose key codes differ; without a keymap the codes are evdev's.
  xkb_keymap* us = Us();
  if (us == nullptr) return 0;
  xkb_keycode_t usKey = key;
  if (m_keymap) {
    const char* name = xkb_keymap_key_get_name(m_keymap.get(), key);
    usKey = name != nullptr ? xkb_keymap_key_by_name(us, name) : XKB_KEYCODE_INVALID;
  }
  return CodeOfCharacters(KeyCharacters(us, usKey, 0));
}

}  // namespace lumora::platform::qt
