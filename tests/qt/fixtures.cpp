/*
 * Makes picture files in memory and stores them in a temporary folder. Encoded goes through Qt's
 * image writers, while GIFs and BMP headers are put together byte by byte, and two splicing
 * functions insert a profile segment or a chunk into bytes already encoded. JPEG and PNG numbers
 * go out high byte first, GIF and BMP numbers low byte first, hence the two sets of Put helpers.
 * Encoding and writing report failure as an empty result. The folder goes away with its
 * TempFolder, which must outlive the use of its paths.
 */
#include "fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <cstdio>

namespace lumora::platform::qt::test {
namespace {

void PutBe16(QByteArray& out, int value) {
  out.append(char((value >> 8) & 0xFF));
  out.append(char(value & 0xFF));
}
void PutBe32(QByteArray& out, quint32 value) {
  PutBe16(out, int(value >> 16));
  PutBe16(out, int(value & 0xFFFF));
}

// The CRC-32 a PNG chunk ends with, bit by bit: fixtures are small.
quint32 Crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    // The cast stops a negative char from being sign-extended into the upper 24 bits.
    crc ^= quint8(byte);
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied just when that bit is set.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

void PutLe16(QByteArray& out, int value) {
  out.append(char(value & 0xFF));
  out.append(char((value >> 8) & 0xFF));
}
void PutLe32(QByteArray& out, quint32 value) {
  PutLe16(out, int(value & 0xFFFF));
  PutLe16(out, int(value >> 16));
}

// LZW data of a frame in which every pixel has colour index 0..3: with a
// clear code before every two pixels the codes stay three bits wide.
QByteArray GifPixels(int count, int index) {
  constexpr int kClear = 4, kEnd = 5, kWidth = 3;
  QByteArray packed;
  quint32 bits = 0;
  int held = 0;
  // Codes fill each byte from its low bit up. Three pixels of index 1 give the codes 4 1 1 4 1 5,
  // packed as 4C 98 02.
  const auto put = [&](int code) {
    bits |= quint32(code) << held;
    held += kWidth;
    while (held >= 8) {
      packed.append(char(bits & 0xFF));
      bits >>= 8;
      held -= 8;
    }
  };
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0) put(kClear);
    put(index);
  }
  put(kEnd);
  if (held > 0) packed.append(char(bits & 0xFF));
  QByteArray out;
  out.append(char(2));  // minimum code size
  // A block's length is a single byte, so 300 bytes are split into 255 and 45; a block of length
  // zero ends the data.
  for (qsizetype at = 0; at < packed.size(); at += 255) {
    const QByteArray block = packed.mid(at, 255);
    out.append(char(block.size()));
    out.append(block);
  }
  out.append(char(0));
  return out;
}

}  // namespace

TempFolder::TempFolder() = default;

std::string TempFolder::Path() const { return QFile::encodeName(m_dir.path()).toStdString() + "/"; }

std::string TempFolder::Write(const std::string& name, const QByteArray& bytes) const {
  // Through stdio, so that names that are not UTF-8 keep their bytes.
  const std::string path = Path() + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  const size_t size = static_cast<size_t>(bytes.size());
  const bool written = std::fwrite(bytes.constData(), 1, size, file) == size;
  // fclose comes first so that the file is closed even after a short write, and because flushing
  // the last bytes can fail too.
  return std::fclose(file) == 0 && written ? path : std::string();
}

std::string TempFolder::WriteImage(const std::string& name, const QImage& image,
                                   const char* format) const {
  const QByteArray bytes = Encoded(image, format);
  if (bytes.isEmpty()) return {};
  return Write(name, bytes);
}

QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) return {};
  return bytes;
}

QByteArray WithJpegProfile(const QByteArray& jpeg, const QByteArray& profile) {
  QByteArray segment("\xFF\xE2", 2);
  // The explicit 14 keeps the NUL inside the literal; the last two bytes say segment 1 of 1.
  const QByteArray body = QByteArray("ICC_PROFILE\0\x01\x01", 14) + profile;
  // The length counts its own two bytes but not the marker: a 600-byte profile gives 616. It has
  // 16 bits, so a profile can have at most 65519 bytes.
  PutBe16(segment, int(body.size() + 2));
  return jpeg.left(2) + segment + body + jpeg.mid(2);
}

QByteArray WithPngChunk(const QByteArray& png, const QByteArray& type, const QByteArray& data) {
  // IHDR must stay first, so the chunk goes in at byte 33. With nested calls, the chunk added last
  // comes first in the file.
  constexpr qsizetype kAfterHeader = 8 + 12 + 13;  // signature, then the IHDR chunk
  QByteArray chunk;
  PutBe32(chunk, quint32(data.size()));
  chunk += type + data;
  // The checksum covers type and data, not the length.
  PutBe32(chunk, Crc32(type + data));
  return png.left(kAfterHeader) + chunk + png.mid(kAfterHeader);
}

QImage Filled(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

QByteArray Gif(int width, int height, const std::vector<QColor>& frames) {
  QByteArray out("GIF89a");
  PutLe16(out, width);
  PutLe16(out, height);
  out.append(char(0xF1));  // global colour table of 4 entries
  out.append(char(0));
  out.append(char(0));
  for (int i = 0; i < 4; ++i) {
    // Frame f is drawn in palette entry f, so at most four frames work; unused entries are black.
    const QColor c = i < int(frames.size()) ? frames[size_t(i)] : QColor(Qt::black);
    out.append(char(c.red()));
    out.append(char(c.green()));
    out.append(char(c.blue()));
  }
  for (size_t f = 0; f < frames.size(); ++f) {
    out.append(QByteArray::fromHex("21f904000a000000"));  // 0.1 s per frame
    out.append(char(0x2C));
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, width);
    PutLe16(out, height);
    out.append(char(0));
    out.append(GifPixels(width * height, int(f)));
  }
  out.append(char(0x3B));
  return out;
}

QByteArray BmpHeader(int width, int height) {
  QByteArray out("BM");
  // File size and pixel offset are both 54, the 14-byte file header plus the 40-byte info header,
  // so the file ends where its pixels would start.
  PutLe32(out, 54);
  PutLe32(out, 0);
  PutLe32(out, 54);
  PutLe32(out, 40);
  PutLe32(out, quint32(width));
  PutLe32(out, quint32(height));
  PutLe16(out, 1);
  PutLe16(out, 24);
  for (int i = 0; i < 6; ++i) PutLe32(out, 0);
  return out;
}

}  // namespace lumora::platform::qt::test
