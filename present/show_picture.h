// One presentation of the current picture: fitted to the window's height or
// width, centred, captioned.
#pragma once

#include <cstdint>
#include <string>

#include "geometry/fit.h"
#include "model/form1_state.h"
#include "platform/toolkit.h"
#include "present/decoder.h"

namespace lumora::present {

// Whether an entry goes to the component: with it available, every entry
// whose lower-cased name does not end in ".gif".
bool ThroughComponent(bool blnGflAx, const std::string& lowerEntry);

// The window's size in whole pixels: the box the picture is shown in; 0 x 0
// (decode at full size) for an empty or absurd window.
geometry::Size WindowBox(const platform::Window& form, float twipsPerPixel);
// The same for a window of the given width and height in twips.
geometry::Size WindowBox(float formWidth, float formHeight, float twipsPerPixel);

// What to decode for one entry of the list.
PictureRequest RequestFor(const std::string& strFolder, const std::string& entry, bool viaComponent,
                          int32_t lngRotation, geometry::Size box);

// Presents strFiles(lngIndex) with the picture decoded for it (null: it could
// not be): clear, measure, fit, centre, caption, repaint. A step that fails
// is skipped.
void PresentPicture(const Form1State& state, platform::Toolkit& toolkit,
                    platform::PicturePtr picture);

}  // namespace lumora::present
