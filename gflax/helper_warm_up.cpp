#include "gflax/helper_warm_up.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <algorithm>

namespace gflax {
namespace {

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
  // Languages to match a drawing's systemLanguage against; glib reads locale.alias the first time.
  g_get_language_names();
}

}  // namespace gflax
