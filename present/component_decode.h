// Decoding through the component, with the turn by EXIF orientation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/decoding.h"

namespace lumora::present {

inline constexpr int kExifOrientationTag = 274;

// The orientation digit of an orientation text: the first of its last two
// characters; nullopt when the text is empty or that character is no digit.
std::optional<int32_t> OrientationNumber(const std::string& text);

// The angle to pass to Rotate for an orientation in a rotation mode, or
// nullopt where no turn is made.
std::optional<int> RotationAngle(int32_t orientation, int32_t lngRotation);

// LoadBitmap, EXIFGetByID, Rotate and GetPicture in that order; a failing
// call is skipped and the next one runs.
platform::PicturePtr LoadThroughComponent(platform::Component& component, const std::string& path,
                                          int32_t lngRotation);

}  // namespace lumora::present
