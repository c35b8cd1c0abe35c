// JPEG decoding straight into the component's pixel buffer, read from the file as it goes,
// reduced by the decoder's own DCT scaling, shrunk to the picture's fit into the box and turned
// as the rows come: the fast path for the most common kind of photo.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "gflax/file_bytes.h"
#include "gflax/pixel_buffer.h"

namespace gflax {

enum class JpegOutcome {
  kReady,
  kTooLarge,    // the reduced picture, or the decoder's working memory, passes the limit
  kNotHandled,  // not a JPEG this path decodes (CMYK, damaged header...): try another decoder
};

// One JPEG, its header read at Open and its pixels decoded at most once, by Decode.
class JpegReader {
 public:
  JpegReader();
  ~JpegReader();
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // Reads the header of the JPEG in file and settles the strongest DCT reduction (1/2, 1/4,
  // 1/8) that still covers the box whichever way the picture is later turned; a 0 x 0 box keeps
  // the full size. The reader takes the file over when it returns kReady; otherwise the file
  // stays the caller's, read in part. native_words asks for 0xAARRGGBB words in the machine's
  // byte order instead of R, G, B, 255 bytes. Pixels and the decoder's working memory stay
  // within max_bytes together.
  JpegOutcome Open(PictureFile& file, int box_width, int box_height, bool native_words,
                   unsigned long long max_bytes);

  int natural_width() const { return m_natural_width; }
  int natural_height() const { return m_natural_height; }
  // The EXIF segment's payload, "Exif\0\0" mark and all; empty without one.
  const std::string& exif() const { return m_exif; }
  // The ICC profile, reassembled from its segments; empty without one.
  const std::string& icc() const { return m_icc; }

  // The picture turned counter-clockwise by 0, 90, 180 or 270 degrees, at its fit into the box
  // the way it is then shown (the box's width or height, the other side rounded) when the
  // reduced picture is larger, else at the reduced size; empty when it cannot be decoded or no
  // memory is left, or once cancelled is set (looked at between strips of rows). Decodes once:
  // later calls give nothing. With threads 2, a large sequential JPEG that is shrunk is decoded
  // in two bands side by side, to the same pixels.
  PixelBuffer Decode(int degrees, const std::atomic<bool>& cancelled, int threads = 1);

 private:
  struct State;
  std::unique_ptr<State> m_state;
  int m_natural_width = 0;
  int m_natural_height = 0;
  std::string m_exif;
  std::string m_icc;
};

}  // namespace gflax
