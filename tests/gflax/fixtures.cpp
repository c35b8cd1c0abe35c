/*
 * Builds the test files and compares decoded pictures. Most pictures are drawn and written by
 * libvips, which StartVips brings up on first use. The broken PNG and GIF are put together byte by
 * byte, so that they can claim sizes they have no data for. The HEIC grid is a mixture: libvips
 * encodes each tile as a file of its own, HevcOf cuts the coded stream out, and HeicGrid wraps the
 * streams in one new container.
 */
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
  // mkdtemp replaces the X's in the string itself, so pattern holds the real directory name only
  // after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code does not throw, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

void StartVips() {
  // The static runs VIPS_INIT once, even with several threads calling, and remembers the outcome:
  // after a failed start each later call throws too.
  static const bool started = VIPS_INIT("gflax_tests") == 0;
  if (!started) throw std::runtime_error("libvips did not start");
}

// One band for each number in colour, so {90, 100} makes a two-band picture. Adding the colour to
// black gives floating-point pixels, which the cast brings back to bytes.
VImage Solid(int width, int height, std::vector<double> colour) {
  StartVips();
  VImage image = VImage::black(width, height, VImage::option()->set("bands", int(colour.size())));
  image = (image + colour).cast(VIPS_FORMAT_UCHAR);
  return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The mark's sides are rounded down: 64 x 48 gets 16 x 12. Both sides must be at least 4, or the
// mark would have no pixels and libvips would refuse to make it.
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
  // The length field of 65535 counts its own two bytes, so 65533 follow, and with the marker a
  // segment takes 65537. The padding is a minimum: 307200 bytes asked for become five segments,
  // 327685 bytes.
  for (size_t written = 0; written < padding; written += comment.size()) {
    out.write(comment.data(), std::streamsize(comment.size()));
  }
  out.write(jpeg.data() + 2, std::streamsize(jpeg.size() - 2));
}

std::string Be16(unsigned value) { return {char(value >> 8 & 0xFF), char(value & 0xFF)}; }

std::string Be32(uint32_t value) {
  return {char(value >> 24), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF), char(value & 0xFF)};
}

// The size in front counts the eight bytes of size and type as well: a payload of 8 gives 16.
std::string Box(const std::string& type, const std::string& payload) {
  return Be32(uint32_t(8 + payload.size())) + type + payload;
}

// Version in the top byte and flags in the lower three, so version 2 with flags 1 is written as
// 0x02000001.
std::string FullBox(const std::string& type, unsigned version, unsigned flags,
                    const std::string& payload) {
  return Box(type, Be32(version << 24 | flags) + payload);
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
    // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is applied
    // only when the bit shifted out was set.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string LittleEndian16(unsigned value) { return {char(value & 0xFF), char(value >> 8)}; }

// The length covers the data alone, while the checksum covers type and data.
std::string PngChunk(const std::string& type, const std::string& data) {
  return Be32(uint32_t(data.size())) + type + data + Be32(Crc32(type + data));
}

}  // namespace

// The checksums are right, so a reader gets as far as the claimed size. At 65535 x 65535 with four
// bytes a pixel that is about 17 GB. The strings are given their lengths because they contain zero
// bytes, at which a plain literal would end.
std::string PngClaiming(unsigned width, unsigned height) {
  const std::string header = Be32(width) + Be32(height) + std::string("\x08\x06\0\0\0", 5);
  // A tiny deflate stream, far too short for the claimed rows.
  const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", idat) +
         PngChunk("IEND", "");
}

// The size stands twice, for the screen and for the one image, and both make the same claim. Each
// holds 16 bits, so 65535 is the most it can say.
std::string GifClaiming(unsigned width, unsigned height) {
  std::string gif = "GIF89a" + LittleEndian16(width) + LittleEndian16(height);
  gif += std::string("\x80\0\0", 3);  // global table of two colours
  gif += std::string("\0\0\0\xff\xff\xff", 6);
  gif += std::string("\x2c\0\0\0\0", 5) + LittleEndian16(width) + LittleEndian16(height);
  gif += std::string("\0\x02\x02\x4c\x01\0\x3b", 7);  // a few codes of data, then the trailer
  return gif;
}

namespace {

// Reads up to four bytes, the highest first; a count of 0 gives 0, and at() throws when the bytes
// run out.
uint32_t ReadBig(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | uint8_t(bytes.at(at + size_t(i)));
  return value;
}

// Each box from begin to end: its type, where its contents start and where it ends.
template <typename Each>
void Boxes(const std::string& bytes, size_t begin, size_t end, const Each& each) {
  // A size under 8 would not move past the header, so it throws; this includes the special sizes 0
  // and 1 of the format. Fewer than eight bytes left over at the end are ignored.
  while (begin + 8 <= end) {
    const size_t size = ReadBig(bytes, begin, 4);
    if (size < 8 || begin + size > end) throw std::runtime_error("box beyond its parent");
    each(bytes.substr(begin + 4, 4), begin + 8, begin + size);
    begin += size;
  }
}

// The coded stream's set-up (hvcC) and the primary picture's data of a one-picture HEIC from
// libheif, whose locations are all in the file, one extent each.
std::pair<std::string, std::string> HevcOf(const std::string& file) {
  std::string config, data;
  Boxes(file, 0, file.size(), [&](const std::string& type, size_t from, size_t to) {
    if (type != "meta") return;
    uint32_t primary = 0;
    size_t iloc = 0;
    // The meta box begins with four bytes of version and flags, hence from + 4. The position of
    // iloc is only noted here and read after the walk, when the primary item's number is known
    // whatever the order of the boxes.
    Boxes(file, from + 4, to, [&](const std::string& inner, size_t at, size_t end) {
      if (inner == "pitm") primary = ReadBig(file, at + 4, 2);
      if (inner == "iloc") iloc = at;
      if (inner != "iprp") return;
      Boxes(file, at, end, [&](const std::string& group, size_t g, size_t g_end) {
        if (group != "ipco") return;
        Boxes(file, g, g_end, [&](const std::string& property, size_t p, size_t p_end) {
          if (property == "hvcC") config = file.substr(p, p_end - p);
        });
      });
    });
    if (iloc == 0 || uint8_t(file.at(iloc)) > 1) throw std::runtime_error("iloc");
    const unsigned version = uint8_t(file.at(iloc));
    // Sizes in bytes of each extent's offset and length, the base offset and (version 1) index.
    const unsigned sizes = ReadBig(file, iloc + 4, 2);
    // Four bits each: 0x4400 means four-byte offsets and lengths, no base offset and no index.
    const int offset_size = int(sizes >> 12), length_size = int(sizes >> 8 & 15),
              base_size = int(sizes >> 4 & 15), index_size = version == 1 ? int(sizes & 15) : 0;
    const uint32_t items = ReadBig(file, iloc + 6, 2);
    size_t q = iloc + 8;
    for (uint32_t item = 0; item < items; ++item) {
      const uint32_t id = ReadBig(file, q, 2);
      // Version 1 has two bytes more than version 0 after the item number, for the construction
      // method.
      q += version == 1 ? 6 : 4;  // construction method, data reference
      const uint32_t base = base_size != 0 ? ReadBig(file, q, base_size) : 0;
      q += size_t(base_size);
      const uint32_t extents = ReadBig(file, q, 2);
      q += 2;
      for (uint32_t extent = 0; extent < extents; ++extent) {
        q += size_t(index_size);
        const uint32_t offset = ReadBig(file, q, offset_size);
        const uint32_t length = ReadBig(file, q + size_t(offset_size), length_size);
        q += size_t(offset_size + length_size);
        // Every item is stepped through to keep q in place, but only the primary one is copied.
        if (id == primary && extents == 1) data = file.substr(size_t(base) + offset, length);
      }
    }
  });
  if (config.empty() || data.empty()) throw std::runtime_error("no HEVC picture found");
  return {config, data};
}

}  // namespace

std::string HeicGrid(const VImage& picture, int tile) {
  const int width = picture.width(), height = picture.height();
  // Rounded up, so a width of 100 with tiles of 64 takes two tiles. The edge pixels are repeated
  // to fill the 128, and the grid records the true 100 for the reader to crop to.
  const int across = (width + tile - 1) / tile, down = (height + tile - 1) / tile;
  const VImage whole = picture.embed(0, 0, across * tile, down * tile,
                                     VImage::option()->set("extend", VIPS_EXTEND_COPY));
  std::vector<std::pair<std::string, std::string>> tiles;
  try {
    for (int row = 0; row < down; ++row) {
      for (int column = 0; column < across; ++column) {
        void* bytes = nullptr;
        size_t size = 0;
        whole.extract_area(column * tile, row * tile, tile, tile)
            .write_to_buffer(".heic[Q=80,compression=hevc]", &bytes, &size);
        const std::string file(static_cast<const char*>(bytes), size);
        g_free(bytes);
        tiles.push_back(HevcOf(file));
      }
    }
  } catch (const vips::VError&) {
    vips_error_clear();
    return {};
  }
  const unsigned count = unsigned(tiles.size());
  // Property indexes below take seven bits: the tiles' set-ups start at 3.
  if (count > 124) throw std::runtime_error("too many tiles for one grid");
  // Item 1 is the grid, items 2 on its tiles, hidden; properties: the grid's size, the tiles'
  // size, then each tile's set-up.
  std::string items = FullBox("infe", 2, 0, Be16(1) + Be16(0) + "grid" + '\0');
  std::string tile_ids, properties, associations = Be16(1) + '\1' + '\1';
  properties = FullBox("ispe", 0, 0, Be32(uint32_t(width)) + Be32(uint32_t(height))) +
               FullBox("ispe", 0, 0, Be32(uint32_t(tile)) + Be32(uint32_t(tile)));
  // Tile i is item 2 + i and its set-up is property 3 + i. The first tile is thus item 2 with two
  // properties: 3, marked essential by the 0x80 bit, and 2, the size all tiles share.
  for (unsigned i = 0; i < count; ++i) {
    items += FullBox("infe", 2, 1, Be16(2 + i) + Be16(0) + "hvc1" + '\0');
    tile_ids += Be16(2 + i);
    properties += Box("hvcC", tiles[i].first);
    associations += Be16(2 + i) + '\2' + char(0x80 | (3 + i)) + '\2';
  }
  // Rows and columns are stored less one, and the zero flags mean a picture size in 16 bits.
  const std::string grid = std::string(2, '\0') + char(down - 1) + char(across - 1) +
                           Be16(unsigned(width)) + Be16(unsigned(height));
  const std::string fixed =
      FullBox("hdlr", 0, 0, std::string(4, '\0') + "pict" + std::string(13, '\0')) +
      FullBox("pitm", 0, 0, Be16(1));
  const std::string rest =
      FullBox("iinf", 0, 0, Be16(count + 1) + items) +
      FullBox("iref", 0, 0, Box("dimg", Be16(1) + Be16(count) + tile_ids)) +
      Box("iprp", Box("ipco", properties) + FullBox("ipma", 0, 0, Be32(count + 1) + associations)) +
      Box("idat", grid);
  const std::string ftyp = Box("ftyp", std::string("heic") + Be32(0) + "mif1heicmiaf");
  // The locations, of a known size: the grid in idat, each tile in mdat after the meta box.
  const auto locations = [&](size_t mdat_data) {
    std::string body = std::string("\x44\x00", 2) + Be16(count + 1) + Be16(1) + Be16(1) + Be16(0) +
                       Be16(1) + Be32(0) + Be32(uint32_t(grid.size()));
    // mdat_data is this call's own copy and moves on by each tile's length, so the tiles must be
    // joined in this same order below.
    for (unsigned i = 0; i < count; ++i) {
      body += Be16(2 + i) + Be16(0) + Be16(0) + Be16(1) + Be32(uint32_t(mdat_data)) +
              Be32(uint32_t(tiles[i].second.size()));
      mdat_data += tiles[i].second.size();
    }
    return FullBox("iloc", 1, 0, body);
  };
  // The offsets depend on the size of the meta box, which contains them. The numbers have fixed
  // widths, so locations(0) is as long as the real table and can be measured first. The 12 is the
  // meta box's header with version and flags, and the 8 added below is the header of mdat.
  const size_t meta_size = 12 + fixed.size() + locations(0).size() + rest.size();
  const std::string meta =
      FullBox("meta", 0, 0, fixed + locations(ftyp.size() + meta_size + 8) + rest);
  std::string data;
  for (const auto& each : tiles) data += each.second;
  return ftyp + meta + Box("mdat", data);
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

// Probes one pixel in from each corner, so a blurred edge does not matter; both sides must be at
// least 2 for the probes to stay inside. The tolerance of 40 allows for lossy formats and
// shrinking.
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
    // Compares the visible part of each row, four bytes a pixel, so bytes between rows cannot make
    // a difference.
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
  // Linux lists one directory per thread here; the entries starting with a dot are skipped. A
  // process that is gone gives 0.
  if (DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

}  // namespace gflax_test
