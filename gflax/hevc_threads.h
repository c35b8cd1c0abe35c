// HEIC pictures decoded with libavcodec's HEVC decoder on several threads. libheif's own HEVC
// decoder runs libde265 on one thread, at about a quarter more CPU time than libavcodec;
// phone photos are written with wavefronts, whose rows decode in parallel.
#pragma once

namespace gflax {

// Makes libheif (and libvips' HEIF loader through it) decode HEVC with libavcodec on this many
// threads from now on; true when libheif took the decoder.
bool UseThreadedHevc(int threads);

}  // namespace gflax
