// How far a picture may be reduced while decoding so that it still covers a box.
#pragma once

#include <string_view>

namespace gflax {

// Scale (at most 1) at which a w x h picture still covers its fit into the box, whichever way
// the picture is later turned; 1 for an empty box.
double CoverScale(int width, int height, int box_width, int box_height);

// Scale (at most 1) at which a w x h picture, already the way round it is shown, covers its fit
// into the box; 1 for an empty box.
double FitScale(int width, int height, int box_width, int box_height);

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
