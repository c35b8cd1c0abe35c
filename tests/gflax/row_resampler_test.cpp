#include "gflax/row_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace gflax {
namespace {

struct ShrinkCase {
  int in_width, in_height, out_width, out_height;
};

// Channel 0 rises by 4 a pixel to the right, channel 1 by 4 a pixel down, channels 2 and 3 are
// the same throughout; a plane of one channel rises by 2 a pixel either way. Averaged over any
// box, a ramp is its value at the box's centre (within an eighth of a step, as the pixels are
// steps), so every output pixel is known: a box off by half a pixel, or weights that do not add
// up to one, miss by 2 or more. Rows of RGB come out as RGBA, opaque.
TEST(RowResampler, AveragesTheAreaEachOutputPixelCovers) {
  const ShrinkCase cases[] = {
      {64, 64, 48, 40}, {64, 64, 32, 32}, {63, 61, 33, 17}, {64, 50, 64, 50},
      {64, 64, 1, 1},   {64, 64, 64, 1},  {50, 64, 7, 64},  {64, 2, 3, 1},
  };
  for (const int channels : {4, 3, 1})
    for (const ShrinkCase& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << channels << " channels, " << c.in_width << "x" << c.in_height << " to "
                   << c.out_width << "x" << c.out_height);
      RowResampler resampler(c.in_width, c.in_height, c.out_width, c.out_height, channels);
      const int out_bytes = channels == 1 ? 1 : 4;
      ASSERT_EQ(resampler.OutBytes(), out_bytes);
      std::vector<unsigned char> row(size_t(c.in_width) * channels);
      std::vector<unsigned char> out(size_t(c.out_width) * out_bytes * c.out_height + 4, 0);
      int emitted = 0;
      for (int y = 0; y < c.in_height; ++y) {
        for (int x = 0; x < c.in_width; ++x) {
          unsigned char* pixel = &row[size_t(x) * channels];
          const unsigned char values[] = {static_cast<unsigned char>(4 * x),
                                          static_cast<unsigned char>(4 * y), 77, 255};
          if (channels == 1) {
            pixel[0] = static_cast<unsigned char>(2 * x + 2 * y);
          } else {
            std::memcpy(pixel, values, size_t(channels));
          }
        }
        if (resampler.Push(row.data(), &out[size_t(emitted) * c.out_width * out_bytes])) ++emitted;
      }
      EXPECT_EQ(emitted, c.out_height);
      EXPECT_FALSE(resampler.Push(row.data(), out.data())) << "nothing after the last row";
      const double step_x = double(c.in_width) / c.out_width;
      const double step_y = double(c.in_height) / c.out_height;
      int wrong = 0;
      for (int y = 0; y < c.out_height; ++y) {
        for (int x = 0; x < c.out_width; ++x) {
          const unsigned char* pixel = &out[(size_t(y) * c.out_width + x) * out_bytes];
          const double centre_x = 4 * ((x + 0.5) * step_x - 0.5);
          const double centre_y = 4 * ((y + 0.5) * step_y - 0.5);
          const bool right = channels == 1 ? std::abs(pixel[0] - (centre_x + centre_y) / 2) <= 1.0
                                           : std::abs(pixel[0] - centre_x) <= 1.0 &&
                                                 std::abs(pixel[1] - centre_y) <= 1.0 &&
                                                 pixel[2] == 77 && pixel[3] == 255;
          if (!right && wrong++ < 3) {
            ADD_FAILURE() << "(" << x << ", " << y << ") is " << int(pixel[0]) << ", "
                          << int(pixel[out_bytes > 1]) << " for centre " << centre_x << ", "
                          << centre_y;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(out.back(), 0) << "written past the last output row";
    }
}

// The rest of a picture that is one row (the black a file lacks) comes out as if every row had
// been pushed, to the byte, wherever the rest starts: with the output row in progress, on an
// output row's edge, with one row left, or from the first row.
TEST(RowResampler, ARestOfOneRowComesOutAsEveryRowPushed) {
  struct RestCase {
    int in_width, in_height, out_width, out_height, held;  // rows pushed one by one first
    unsigned char rest[4];
  };
  const RestCase cases[] = {
      {9, 1000, 4, 30, 317, {0, 0, 0, 255}},  // opaque black, mid output row
      {9, 1000, 4, 30, 100, {0, 0, 0, 0}},    // clear, on an output row's edge
      {9, 1000, 4, 30, 999, {0, 0, 0, 255}},  // one row left
      {9, 1000, 4, 30, 0, {90, 140, 30, 255}},
      {5, 61, 5, 61, 20, {0, 0, 0, 255}},  // no shrinking down
      {5, 61, 3, 2, 45, {0, 0, 0, 255}},   // two output rows
      {5, 61, 3, 1, 10, {0, 0, 0, 255}},
      {1, 3000000, 1, 1050, 30000, {0, 0, 0, 255}},
  };
  for (const RestCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in_width << "x" << c.in_height << " to " << c.out_width
                                    << "x" << c.out_height << ", " << c.held << " rows held");
    const std::size_t out_row = std::size_t(c.out_width) * 4;
    std::vector<unsigned char> row(std::size_t(c.in_width) * 4);
    std::vector<unsigned char> every(out_row * c.out_height, 7), rest(every);
    RowResampler one_by_one(c.in_width, c.in_height, c.out_width, c.out_height);
    RowResampler with_rest(c.in_width, c.in_height, c.out_width, c.out_height);
    int every_emitted = 0, rest_emitted = 0;
    for (int y = 0; y < c.in_height; ++y) {
      for (int x = 0; x < c.in_width; ++x) {
        unsigned char* pixel = &row[std::size_t(x) * 4];
        if (y < c.held) {
          pixel[0] = static_cast<unsigned char>(x * 29 + y);
          pixel[1] = static_cast<unsigned char>(y * 7);
          pixel[2] = 200, pixel[3] = static_cast<unsigned char>(255 - x);
        } else {
          std::memcpy(pixel, c.rest, 4);
        }
      }
      if (one_by_one.Push(row.data(), &every[every_emitted * out_row])) ++every_emitted;
      if (y < c.held && with_rest.Push(row.data(), &rest[rest_emitted * out_row])) ++rest_emitted;
    }
    int asked = 0;
    with_rest.PushRest(row.data(), [&](int y) {
      ++asked;
      return &rest[std::size_t(y) * out_row];
    });
    ASSERT_EQ(every_emitted, c.out_height);
    EXPECT_EQ(rest, every);
    EXPECT_FALSE(with_rest.Push(row.data(), rest.data())) << "nothing after the last row";
    // A few rows pushed, then each output row once: not a push for each row of the rest.
    EXPECT_LE(asked, c.out_height + 4);
  }
}

}  // namespace
}  // namespace gflax
