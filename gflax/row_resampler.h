// Shrinking a picture by area averaging, a row at a time as it is decoded, so that neither the
// picture nor its shrunk copy need be held whole on the way.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "gflax/pixel_buffer.h"

namespace gflax {

// Each output pixel is the mean of the input area it covers, pixels it covers only in part
// weighted by the part; all the bytes of a pixel are averaged alike, so one that is the same
// throughout (alpha) stays so. Rows go in top to bottom; each comes out once it is complete.
// A pixel is 4 bytes (RGBA), 3 (RGB, which comes out as RGBA with alpha 255) or 1 (one plane):
// an opaque picture or a plane costs only the bytes it has.
class RowResampler {
 public:
  // From in_width x in_height to out_width x out_height pixels of channels bytes (1, 3 or 4), each
  // out side 1 .. its in side. Throws std::bad_alloc when its memory cannot be had.
  RowResampler(int in_width, int in_height, int out_width, int out_height, int channels = 4);

  // Bytes a resampler of rows of in_width pixels holds at most, whatever it shrinks them to.
  static std::size_t MemoryFor(int in_width, int channels = 4);

  // Takes the next input row of in_width pixels; when that completes the next output row,
  // writes it (out_width pixels of OutBytes() each) to out and returns true.
  bool Push(const unsigned char* row, unsigned char* out);
  int OutBytes() const { return m_channels == 3 ? 4 : m_channels; }

  // Takes row for every input row not yet taken, as that many calls of Push would, writing each
  // output row it completes to out(index): for a rest that is all one row, as the black rows a
  // file lacks are. It adds the rows within an output row as one, for two output rows at most,
  // and copies the output rows made of this row alone, so a header that claims millions of rows
  // costs no more than the rows shown. For a row of one colour the output is Push's.
  void PushRest(const unsigned char* row, const std::function<unsigned char*(int)>& out);

  // Makes output row out_row the next one, for a picture shrunk in bands side by side: the rows
  // pushed from now on start at FirstInputRow(out_row), of which only the part below that output
  // row's top counts. The rows come out as those of a resampler that took every row.
  void StartAt(int out_row);
  int FirstInputRow(int out_row) const;

 private:
  void Emit(unsigned char* out);

  int m_in_height, m_out_width, m_out_height, m_channels;
  std::size_t m_in_values;  // bytes of an input row
  int m_pushed = 0;         // input rows taken
  int m_emitted = 0;        // output rows written
  // Per output pixel, its first input pixel and the weights of m_taps pixels from there, the
  // ones it does not cover weighted 0: the same count for all keeps the loop plain.
  int m_taps = 0;
  std::vector<int> m_first;
  std::vector<float> m_weights;
  // Input rows summed by their weights, a float a byte: for the output row in progress and, from
  // the row that straddles the two, for the next.
  std::vector<float> m_current;
  std::vector<float> m_next;
  std::vector<float> m_mixed;  // the output row before rounding
  // The horizontal pass for this many channels and taps.
  void (*m_mix)(float*, const float*, const int*, const float*, int, int) = nullptr;
};

// Rows of pixels, top to bottom, into a buffer of RGBA pixels: copied where the buffer has the
// picture's size, else shrunk by area averaging, colour weighted by its alpha as it is averaged
// so that clear pixels lend it to no edge.
class FittedRows {
 public:
  // Into pixels (no larger than width x height) from rows of width pixels of channels bytes: 4,
  // RGBA with alpha straight or already premultiplied, or 3, opaque RGB, widened to RGBA on the
  // way. Throws std::bad_alloc when its memory cannot be had.
  FittedRows(PixelBuffer& pixels, int width, int height, bool alpha, bool premultiplied,
             int channels = 4);

  // Where the next row is to be written, then taken by Push().
  unsigned char* Row();
  void Push();
  // Takes a row that lies elsewhere, copying it only where it must be changed first.
  void Push(const unsigned char* row);
  // Takes the row written at Row() for every row not yet taken, at the cost of a few (the black
  // rows a file lacks).
  void PushRest();
  // After the last row: the pixels with straight alpha.
  void Finish();

 private:
  void Take(const unsigned char* row);

  PixelBuffer& m_pixels;
  int m_width, m_height, m_channels;
  bool m_shrink, m_premultiply, m_unpremultiply;
  int m_taken = 0, m_emitted = 0;
  std::vector<unsigned char> m_row;  // where rows are written when they are not the pixels'
  std::optional<RowResampler> m_resampler;
};

// Colour times alpha on a row of width RGBA pixels, so that shrinking lends transparent pixels'
// colour to nothing; and back, on the shrunk picture.
void Premultiply(unsigned char* rgba, long long width);
void Unpremultiply(PixelBuffer& pixels);

}  // namespace gflax
