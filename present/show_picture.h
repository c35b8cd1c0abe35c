#pragma once

#include <cstdint>

#include "app/form1_state.h"
#include "platform/toolkit.h"
#include "present/picture_source.h"

namespace lumora::present {

// What to decode for entry `index` of the list: the path, which decoder, and
// the size the picture can be shown at in the window as it is.
PictureRequest RequestFor(const Form1State& state, platform::Toolkit& toolkit, int32_t index);

// One presentation of strFiles(lngIndex): load, measure, fit to the window's
// height or width, centre, caption, repaint. A step that fails is skipped.
void PresentPicture(const Form1State& state, platform::Toolkit& toolkit, PictureSource& source);
// The same with the picture already decoded (null: it could not be).
void PresentPicture(const Form1State& state, platform::Toolkit& toolkit,
                    platform::PicturePtr picture);

}  // namespace lumora::present
