#include "gflax/helper_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string_view>

#include "gflax/vips_backend.h"

namespace gflax {
namespace {

// Text in the three generic families, so that fontconfig and the usual faces are loaded.
constexpr std::string_view kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="8">)"
    R"(<text x="0" y="8" font-size="8" font-family="sans-serif">x</text>)"
    R"(<text x="8" y="8" font-size="8" font-family="serif">x</text>)"
    R"(<text x="16" y="8" font-size="8" font-family="monospace">x</text></svg>)";

// Descriptors held open for them, well within the usual limit of 1024.
constexpr std::size_t kMaxFontFiles = 512;

}  // namespace

std::vector<std::string> FontFiles() {
  std::vector<std::string> files;
  FcPattern* any = FcPatternCreate();
  FcObjectSet* file = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* fonts = any != nullptr && file != nullptr ? FcFontList(nullptr, any, file) : nullptr;
  for (int i = 0; fonts != nullptr && i < fonts->nfont && files.size() < kMaxFontFiles; ++i) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) == FcResultMatch) {
      files.emplace_back(reinterpret_cast<const char*>(path));
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  if (file != nullptr) FcObjectSetDestroy(file);
  if (any != nullptr) FcPatternDestroy(any);
  return files;
}

void WarmUp() {
  for (const std::string_view sample : {kSvg}) {
    VipsPicture picture;
    // Whatever the outcome: a library missing here is missing later too.
    LoadWithVips(reinterpret_cast<const unsigned char*>(sample.data()), sample.size(), 0, 0, false,
                 picture);
  }
}

}  // namespace gflax
