#include "tests/gflax/fixtures.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace gflax_test {

using vips::VImage;

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gflax-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

void StartVips() {
  static const bool started = VIPS_INIT("gflax_tests") == 0;
  if (!started) throw std::runtime_error("libvips did not start");
}

VImage Solid(int width, int height, std::vector<double> colour) {
  StartVips();
  VImage image = VImage::black(width, height, VImage::option()->set("bands", int(colour.size())));
  image = (image + colour).cast(VIPS_FORMAT_UCHAR);
  return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage Marked(int width, int height) {
  VImage ground = Solid(width, height, {kGround[0], kGround[1], kGround[2]});
  VImage mark = Solid(width / 4, height / 4, {kMark[0], kMark[1], kMark[2]});
  return ground.insert(mark, 0, 0);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

void WritePaddedJpeg(const std::string& path, const std::string& jpeg, size_t padding) {
  std::ofstream out(path, std::ios::binary);
  out.write(jpeg.data(), 2);  // the start of image
  // Comment segments, each as long as a segment can be.
  const std::string comment = "\xff\xfe\xff\xff" + std::string(0xffff - 2, 'p');
  for (size_t written = 0; written < padding; written += comment.size()) {
    out.write(comment.data(), std::streamsize(comment.size()));
  }
  out.write(jpeg.data() + 2, std::streamsize(jpeg.size() - 2));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string BigEndian(uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string LittleEndian16(unsigned value) { return {char(value & 0xFF), char(value >> 8)}; }

std::string PngChunk(const std::string& type, const std::string& data) {
  return BigEndian(uint32_t(data.size())) + type + data + BigEndian(Crc32(type + data));
}

}  // namespace

std::string PngClaiming(unsigned width, unsigned height) {
  const std::string header =
      BigEndian(width) + BigEndian(height) + std::string("\x08\x06\0\0\0", 5);
  // A tiny deflate stream, far too short for the claimed rows.
  const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", idat) +
         PngChunk("IEND", "");
}

std::string GifClaiming(unsigned width, unsigned height) {
  std::string gif = "GIF89a" + LittleEndian16(width) + LittleEndian16(height);
  gif += std::string("\x80\0\0", 3);  // global table of two colours
  gif += std::string("\0\0\0\xff\xff\xff", 6);
  gif += std::string("\x2c\0\0\0\0", 5) + LittleEndian16(width) + LittleEndian16(height);
  gif += std::string("\0\x02\x02\x4c\x01\0\x3b", 7);  // a few codes of data, then the trailer
  return gif;
}

const char* Name(Corner corner) {
  switch (corner) {
    case Corner::kTopLeft:
      return "top-left";
    case Corner::kTopRight:
      return "top-right";
    case Corner::kBottomLeft:
      return "bottom-left";
    case Corner::kBottomRight:
      return "bottom-right";
    case Corner::kNone:
      break;
  }
  return "none";
}

bool Near(const unsigned char* pixel, const unsigned char* colour, int tolerance) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(int(pixel[i]) - int(colour[i])) > tolerance) return false;
  }
  return true;
}

Corner MarkedCorner(const Picture& picture) {
  const int right = picture->width - 2;
  const int bottom = picture->height - 2;
  const struct {
    Corner corner;
    int x, y;
  } probes[] = {{Corner::kTopLeft, 1, 1},
                {Corner::kTopRight, right, 1},
                {Corner::kBottomLeft, 1, bottom},
                {Corner::kBottomRight, right, bottom}};
  Corner found = Corner::kNone;
  for (const auto& probe : probes) {
    if (!Near(picture.Rgba(probe.x, probe.y).data(), kMark, 40)) continue;
    if (found != Corner::kNone) return Corner::kNone;  // more than one: not a marked picture
    found = probe.corner;
  }
  return found;
}

void ExpectSamePixels(const gflax::PixelBuffer& one, const gflax::PixelBuffer& two) {
  ASSERT_TRUE(one && two);
  ASSERT_EQ(one.width(), two.width());
  ASSERT_EQ(one.height(), two.height());
  int differ = 0;
  for (int y = 0; y < one.height(); ++y) {
    differ += std::memcmp(one.row(y), two.row(y), std::size_t(one.width()) * 4) != 0;
  }
  EXPECT_EQ(differ, 0) << "rows that differ";
}

void ExpectSamePicture(const gflax::VipsPicture& one, const gflax::VipsPicture& two) {
  EXPECT_EQ(one.has_alpha, two.has_alpha);
  ExpectSamePixels(one.pixels, two.pixels);
}

int Threads(int pid) {
  int count = 0;
  if (DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

}  // namespace gflax_test
