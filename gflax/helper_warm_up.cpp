#include "gflax/helper_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string_view>

#include "gflax/vips_backend.h"

namespace gflax {
namespace {

// A 1 x 1 PPM, which only ImageMagick reads from memory: its first use loads all its coders.
constexpr std::string_view kPpm("P6\n1 1\n255\n\xff\x00\x00", 14);

// Text in the three generic families, so that fontconfig and the usual faces are loaded.
constexpr std::string_view kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="8">)"
    R"(<text x="0" y="8" font-size="8" font-family="sans-serif">x</text>)"
    R"(<text x="8" y="8" font-size="8" font-family="serif">x</text>)"
    R"(<text x="16" y="8" font-size="8" font-family="monospace">x</text></svg>)";

// One page with a letter in a font that is not embedded, which poppler looks up.
constexpr std::string_view kPdf = R"(%PDF-1.4
1 0 obj
<< /Type /Catalog /Pages 2 0 R >>
endobj
2 0 obj
<< /Type /Pages /Kids [3 0 R] /Count 1 >>
endobj
3 0 obj
<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 8] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>
endobj
4 0 obj
<< /Length 28 >>
stream
BT /F1 8 Tf 0 1 Td (x) Tj ET
endstream
endobj
5 0 obj
<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>
endobj
xref
0 6
0000000000 65535 f 
0000000009 00000 n 
0000000058 00000 n 
0000000115 00000 n 
0000000237 00000 n 
0000000315 00000 n 
trailer
<< /Size 6 /Root 1 0 R >>
startxref
385
%%EOF
)";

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
  for (const std::string_view sample : {kPpm, kSvg, kPdf}) {
    VipsPicture picture;
    // Whatever the outcome: a library missing here is missing later too.
    LoadWithVips(reinterpret_cast<const unsigned char*>(sample.data()), sample.size(), 0, 0, false,
                 picture);
  }
}

}  // namespace gflax
