// Photos with an EXIF orientation tag, written at test time.
#pragma once

#include <string>

#include "tests/e2e/x11_session.h"

namespace lumora::e2e {

// The upright scene of every tagged photo: 300 x 200, its top-left quadrant in mark, the rest
// in ground.
inline constexpr int kSceneWidth = 300, kSceneHeight = 200;

// A JPEG as a camera stores the scene: turned against the orientation (1, 3, 6 or 8), so that a
// viewer that follows the tag shows the scene upright; the tag sits in an EXIF segment.
void WriteTaggedPhoto(const std::string& path, int orientation, Rgb mark, Rgb ground);

}  // namespace lumora::e2e
