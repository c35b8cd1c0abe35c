/*
 * Works out how small a picture may be decoded for a box and turns that into loader settings.
 * CoverScale and FitScale give a scale of at most 1, which ReductionFor translates for one libvips
 * loader, using JpegShrink for JPEG; FitFor gives a size in pixels instead. An empty box or
 * picture means no reduction.
 */
#include "gflax/decode_size.h"

#include <algorithm>

namespace gflax {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

double CoverScale(int width, int height, int box_width, int box_height) {
  if (width <= 0 || height <= 0 || box_width <= 0 || box_height <= 0) return 1.0;
  const double w = width, h = height, bw = box_width, bh = box_height;
  // The turn is decided after decoding, so the picture must cover the box either way round.
  const double upright = std::min(bw / w, bh / h);
  const double turned = std::min(bh / w, bw / h);
  // The larger scale serves both ways round: 4000 x 3000 for a 600 x 800 box gives 0.15 upright
  // and 0.2 turned, so 0.2.
  return std::min(1.0, std::max(upright, turned));
}

double FitScale(int width, int height, int box_width, int box_height) {
  if (width <= 0 || height <= 0 || box_width <= 0 || box_height <= 0) return 1.0;
  return std::min({1.0, double(box_width) / width, double(box_height) / height});
}

lumora::geometry::Size FitFor(int natural_width, int natural_height, int box_width, int box_height,
                              bool either_way) {
  if (box_width <= 0 || box_height <= 0 || natural_width <= 0 || natural_height <= 0) {
    return {natural_width, natural_height};
  }
  using lumora::geometry::FittedPixels;
  lumora::geometry::Size fit = FittedPixels(natural_width, natural_height, box_width, box_height);
  if (either_way) {
    const lumora::geometry::Size turned =
        FittedPixels(natural_height, natural_width, box_width, box_height);
    // The height of turned runs along the unturned width, so its sides are swapped back here.
    if (turned.height > fit.width) fit = {turned.height, turned.width};
  }
  return fit;
}

int JpegShrink(double scale) {
  for (int factor : {8, 4, 2}) {
    // At scale 0.2, 8 gives 1.6 and fails, 4 gives 0.8 and passes: a quarter still keeps at least
    // 0.2.
    if (factor * scale <= 1.0) return factor;
  }
  return 1;
}

ReducedLoad ReductionFor(std::string_view loader, double scale, int width, int height) {
  ReducedLoad load;
  if (scale >= 1.0 || width <= 0 || height <= 0) return load;
  // The loaders round a reduced side down: the short side must keep a pixel at least.
  const int shortest = std::min(width, height);
  if (StartsWith(loader, "VipsForeignLoadJpeg")) {
    load.jpeg_shrink = JpegShrink(scale);
    while (load.jpeg_shrink > shortest) load.jpeg_shrink /= 2;
  } else if (StartsWith(loader, "VipsForeignLoadWebp") ||
             StartsWith(loader, "VipsForeignLoadSvg") || StartsWith(loader, "VipsForeignLoadPdf")) {
    // A 2000 x 10 picture at scale 0.05 is held at 1 / 10, which leaves its short side one pixel.
    load.scale = std::min(1.0, std::max(scale, 1.0 / shortest));
  } else if (StartsWith(loader, "VipsForeignLoadHeif")) {
    load.try_thumbnail = true;
  }
  return load;
}

}  // namespace gflax
