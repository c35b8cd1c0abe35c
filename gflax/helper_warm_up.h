// What the libvips helper decodes before its filter goes on.
#pragma once

#include <string>
#include <vector>

namespace gflax {

// Decodes a tiny picture of each kind whose libraries read files of their own on first use
// (ImageMagick's configuration and coders, fontconfig and the fonts of drawn text, poppler's
// data), so that they hold what they need before the helper may open nothing.
void WarmUp();

// The font files fontconfig knows, which the libraries drawing text open anew for each picture.
std::vector<std::string> FontFiles();

}  // namespace gflax
