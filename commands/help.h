#pragma once

#include <string>
#include <string_view>

namespace lumora::commands {

// The help text as users have always seen it, slips and all: it names Q,
// which quits nothing, and the keypad for the interval, which is the main
// keyboard's digits. The key table alone decides what a key does.
inline constexpr std::string_view kHelpIntroduction =
    "Navigate with arrows, page up/dn, and mouse left/right. Advance with tab or space. Move "
    "with numeric (numlocked) keypad 8,4,6,2. Preset size/position with numeric (numlocked) "
    "keypad 7,9,1,3. Resize with + and -. Toggle fullscreen with F, F11, or Enter. Quit with "
    "C, X, Z, Q, or F4. Toggle file name with T or N. Set auto-advance timimg with keypad "
    "numbers 0-9. Change EXIF rotation (only if ";
// Where the decoding component comes from.
inline constexpr std::string_view kComponentPublisherDomain = "www.libvips.org";
inline constexpr std::string_view kHelpConclusion = " \"GflAx\" object is registered) with E or R.";

// The three pieces as one line.
inline std::string HelpText() {
  std::string text(kHelpIntroduction);
  text += kComponentPublisherDomain;
  text += kHelpConclusion;
  return text;
}

}  // namespace lumora::commands
