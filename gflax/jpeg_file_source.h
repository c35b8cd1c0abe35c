// libjpeg's input read from an open file a chunk at a time, so that a JPEG is never held whole.
#pragma once

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "gflax/file_bytes.h"

namespace gflax {

class JpegFileSource {
 public:
  // Reads on from file from now on; the file must stay open while the decompressor reads.
  void ReadFrom(PictureFile* file) { m_file = file; }
  // Reads the file's first chunk; whether it begins the way every JPEG does.
  bool StartsAsJpeg();
  // Makes this the decompressor's input, from the start of the chunk StartsAsJpeg read.
  void Attach(jpeg_decompress_struct& info);

 private:
  static constexpr std::size_t kChunk = std::size_t{64} << 10;
  static boolean Fill(j_decompress_ptr info);
  static void Skip(j_decompress_ptr info, long count);
  static void Nothing(j_decompress_ptr) {}

  jpeg_source_mgr m_manager{};
  PictureFile* m_file = nullptr;
  std::size_t m_first = 0;  // bytes of the first chunk
  unsigned char m_buffer[kChunk];
};

}  // namespace gflax
