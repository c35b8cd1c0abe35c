// The program's whole state: the eight fields of the one window, Form1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace lumora {

// Flags are 16 bits wide: true is all bits set, and a complement toggles them.
using Flag = int16_t;
inline constexpr Flag kTrue = -1;
inline constexpr Flag kFalse = 0;

struct Form1State {
  // The one instance of the decoding component, or null.
  std::unique_ptr<platform::Component> objGflAx;
  // Index of the current picture in strFiles.
  int32_t lngIndex = 0;
  // The folder whose pictures are shown; always ends in '/'.
  std::string strFolder;
  // The picture list: file names without folder, sorted, never changed after
  // start-up.
  std::vector<std::string> strFiles;
  // The decoding component is available.
  Flag blnGflAx = kFalse;
  // Rotation mode, 0 to 2, for EXIF orientations 6 and 8.
  int32_t lngRotation = 0;
  // The window is maximised.
  Flag blnFullScreen = kFalse;
  // Auto-advance interval in whole seconds, 0 to 9; 0 is off.
  int16_t intDelay = 0;
};

}  // namespace lumora
