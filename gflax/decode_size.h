// How far a picture may be reduced while decoding so that it still covers a box.
#pragma once

#include <string_view>

#include "geometry/fit.h"

namespace gflax {

// Scale (at most 1) at which a w x h picture still covers its fit into the box, whichever way
// the picture is later turned; 1 for an empty box.
double CoverScale(int width, int height, int box_width, int box_height);

// Scale (at most 1) at which a w x h picture, already the way round it is shown, covers its fit
// into the box; 1 for an empty box.
double FitScale(int width, int height, int box_width, int box_height);

// The size the program shows a natural_width x natural_height picture at in the box, so that
// only the pixels shown are made and handed over: the fit, or the natural size for an empty box.
// With either_way it covers the fit turned by 90 degrees too, as a picture whose EXIF turn is
// decided later must.
lumora::geometry::Size FitFor(int natural_width, int natural_height, int box_width, int box_height,
                              bool either_way);

// JPEG shrink-on-load factor, 1, 2, 4 or 8: the strongest that keeps at least the given scale.
int JpegShrink(double scale);

// What a loader is asked to do to decode a reduced picture.
struct ReducedLoad {
  int jpeg_shrink = 1;
  double scale = 1.0;          // WebP, SVG and PDF render at this scale
  bool try_thumbnail = false;  // HEIF: its stored thumbnail, if that covers the box
};

// The reduction for a width x height picture decoded by the loader of this libvips type name,
// never so strong that a side of the reduced picture would round to nothing.
ReducedLoad ReductionFor(std::string_view loader, double scale, int width, int height);

}  // namespace gflax
