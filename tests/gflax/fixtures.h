// Pictures written at test time, and checks on what the component hands back.
#pragma once

#include <string>
#include <vips/vips8>

#include "gflax/vips_backend.h"
#include "tests/gflax/component.h"

namespace gflax_test {

// A fresh folder for one test's files, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline constexpr unsigned char kMark[3] = {220, 30, 30};
inline constexpr unsigned char kGround[3] = {40, 110, 200};

// Starts libvips for writing fixtures.
void StartVips();

// A width x height picture in kGround with a kMark block at its top-left corner.
vips::VImage Marked(int width, int height);

// A picture of one colour; with alpha, a fourth band of that value.
vips::VImage Solid(int width, int height, std::vector<double> colour);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// The JPEG in jpeg written to path with comment segments of at least padding bytes after its
// start: a large file of a picture that is not, written without holding it whole.
void WritePaddedJpeg(const std::string& path, const std::string& jpeg, size_t padding);

// PNG and GIF files whose headers claim the given size and hold no pixels worth the name.
std::string PngClaiming(unsigned width, unsigned height);
std::string GifClaiming(unsigned width, unsigned height);

// Big-endian numbers and ISO base media boxes (HEIF, AVIF), for files written by hand.
std::string Be16(unsigned value);
std::string Be32(uint32_t value);
std::string Box(const std::string& type, const std::string& payload);
std::string FullBox(const std::string& type, unsigned version, unsigned flags,
                    const std::string& payload);

// A HEIC laid out as phone cameras write one: a grid of tile x tile HEVC pictures, each coded
// on its own, cropped to the picture's size. Empty when this libheif cannot write HEVC.
std::string HeicGrid(const vips::VImage& picture, int tile);

enum class Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight, kNone };
const char* Name(Corner corner);

// Which corner of the picture holds the kMark colour, in either layout.
Corner MarkedCorner(const Picture& picture);

// Two decodes of one picture that must agree to the byte: the same size and no row that
// differs; for pictures, the same alpha too.
void ExpectSamePixels(const gflax::PixelBuffer& one, const gflax::PixelBuffer& two);
void ExpectSamePicture(const gflax::VipsPicture& one, const gflax::VipsPicture& two);

// The threads of process pid, by its tasks in /proc: 0 when it is gone.
int Threads(int pid);

// Whether the pixel is within tolerance of the colour.
bool Near(const unsigned char* pixel, const unsigned char* colour, int tolerance);

}  // namespace gflax_test
