// What the libvips helper reads and opens before its filter goes on.
#pragma once

#include <string>
#include <vector>

namespace gflax {

// Reads what the libraries drawing text read once, on first use, beyond fontconfig's own files
// (FontFiles): glib's table of locale names, which librsvg asks for. Drawing a picture here
// instead would keep some 10 MiB of their code and fonts resident for the helper's life; the
// fonts themselves stay readable under the filter. The other loaders read no file of their own.
void WarmUp();

// The font files fontconfig knows, which the libraries drawing text open anew for each picture.
std::vector<std::string> FontFiles();

}  // namespace gflax
