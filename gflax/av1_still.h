// AVIF pictures decoded as the one still frame they are. libheif's own dav1d decoder leaves
// dav1d's defaults: a thread a core, and frame threads that each hold a frame of their own.
#pragma once

namespace gflax {

// Makes libheif (and libvips' HEIF loader through it) decode AV1 with dav1d on this many threads
// and one frame in flight from now on; true when libheif took the decoder.
bool UseStillAv1(int threads);

}  // namespace gflax
