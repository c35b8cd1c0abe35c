// The program's whole state: the eight fields of the one window, Form1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/decoding.h"

namespace lumora {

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
  bool blnGflAx = false;
  // Rotation mode, 0 to 2, for EXIF orientations 6 and 8.
  int32_t lngRotation = 0;
  // The window is maximised.
  bool blnFullScreen = false;
  // Auto-advance interval in whole seconds, 0 to 9; 0 is off.
  int16_t intDelay = 0;
};

}  // namespace lumora
