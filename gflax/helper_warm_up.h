// What the libvips helper decodes before its filter goes on.
#pragma once

#include <string>
#include <vector>

namespace gflax {

// Decodes a tiny drawing with text, whose libraries read files of their own on first use
// (fontconfig and the fonts of drawn text), so that they hold what they need before the helper
// may open nothing. The other loaders the helper uses read no file of their own.
void WarmUp();

// The font files fontconfig knows, which the libraries drawing text open anew for each picture.
std::vector<std::string> FontFiles();

}  // namespace gflax
