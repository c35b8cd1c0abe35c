#include "platform/qt/picture_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>

#include "geometry/fit.h"
#include "platform/qt/colour_profile.h"
#include "platform/qt/qt_picture.h"

namespace lumora::platform::qt {
namespace {

constexpr qint64 kMaxFileBytes = qint64{1} << 30;
constexpr int kAllocationLimitMb = 256;
constexpr qint64 kMaxImageBytes = qint64{kAllocationLimitMb} << 20;

class FileDescriptor {
 public:
  FileDescriptor() = default;
  ~FileDescriptor() { Reset(-1); }
  void Reset(int fd) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd = -1;
};

// Only regular files are read, and the descriptor is non-blocking, so a FIFO
// never stalls the caller; nothing is ever mapped, so a file rewritten or cut
// short meanwhile cannot fault the decoder. Closed with the descriptor.
std::optional<qint64> OpenRegularFile(const std::string& path, FileDescriptor& file) {
  file.Reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size <= 0 || info.st_size > kMaxFileBytes) return std::nullopt;
  return info.st_size;
}

// The whole file in memory, read from its start.
std::optional<QByteArray> ReadWhole(const FileDescriptor& file, qint64 size) {
  QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
  qsizetype filled = 0;
  while (filled < data.size()) {
    const ssize_t got = pread(file.get(), data.data() + filled,
                              static_cast<size_t>(data.size() - filled), off_t(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;  // the file was shortened meanwhile
    filled += got;
  }
  data.truncate(filled);
  return data;
}

bool StartsAsJpeg(const FileDescriptor& file) {
  unsigned char head[3] = {};
  return pread(file.get(), head, sizeof head, 0) == ssize_t(sizeof head) && head[0] == 0xFF &&
         head[1] == 0xD8 && head[2] == 0xFF;
}

void SetAllocationLimitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMb); });
}

// Qt's SVG reader draws the pictures a drawing names from their files, so a
// drawing could make the viewer read any file it names. Drawings are left to
// the component, which renders them with no access to other files.
bool RefersToOtherFiles(const QByteArray& format) { return format == "svg" || format == "svgz"; }

// How far into a JPEG its frame and first scan headers are looked for: past its metadata.
constexpr qint64 kJpegHeaderReach = qint64{256} << 10;

}  // namespace

// libjpeg holds them whatever the reduction asked for: 4000 x 63479 CMYK in a 126-byte file
// took 2 GB.
bool JpegCoefficientsTooLarge(const QByteArray& head) {
  if (!head.startsWith("\xFF\xD8")) return false;
  const auto byte = [&head](qsizetype at) { return static_cast<unsigned char>(head[at]); };
  const auto word = [&byte](qsizetype at) { return unsigned(byte(at)) << 8 | byte(at + 1); };
  bool progressive = false;
  unsigned long long coefficients = 0;
  int components = 0;
  qsizetype at = 2;
  while (at + 4 <= head.size()) {
    if (byte(at) != 0xFF) return false;
    const unsigned char marker = byte(at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const qsizetype length = word(at + 2);
    if (length < 2 || at + 2 + length > head.size()) return false;
    const qsizetype body = at + 4;
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && length >= 8) {
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      const unsigned long long height = word(body + 1), width = word(body + 3);
      components = byte(body + 5);
      if (length < 8 + 3 * components) return false;
      unsigned h_max = 1, v_max = 1;
      for (int i = 0; i < components; ++i) {
        h_max = std::max(h_max, unsigned(byte(body + 7 + 3 * i) >> 4));
        v_max = std::max(v_max, unsigned(byte(body + 7 + 3 * i) & 15));
      }
      coefficients = 0;
      for (int i = 0; i < components; ++i) {
        const unsigned h = std::max(1u, unsigned(byte(body + 7 + 3 * i) >> 4));
        const unsigned v = std::max(1u, unsigned(byte(body + 7 + 3 * i) & 15));
        const unsigned long long columns = (width * h + 8 * h_max - 1) / (8 * h_max);
        const unsigned long long rows = (height * v + 8 * v_max - 1) / (8 * v_max);
        // libjpeg rounds each component's blocks up to whole sampling units; 64 of 2 bytes.
        coefficients += ((columns + h - 1) / h * h) * ((rows + v - 1) / v * v) * 128;
      }
    }
    if (marker == 0xDA) {
      const bool allAtOnce = progressive || (length >= 3 && byte(body) < components);
      return allAtOnce && coefficients > static_cast<unsigned long long>(kMaxImageBytes);
    }
    at += 2 + length;
  }
  return false;
}

namespace {

bool FitsAllocationLimit(QSize size) {
  return size.width() > 0 && size.height() > 0 &&
         qint64{size.width()} * size.height() * 4 <= kMaxImageBytes;
}

}  // namespace

QSize ReducedJpegSize(QSize natural, int boxWidth, int boxHeight) {
  if (boxWidth <= 0 || boxHeight <= 0 || natural.isEmpty()) return natural;
  const double scale =
      std::min(double(boxWidth) / natural.width(), double(boxHeight) / natural.height());
  if (scale >= 1.0) return natural;
  // The fitted size as the control will take it, in whole pixels.
  const geometry::Size fit =
      geometry::FittedPixels(natural.width(), natural.height(), boxWidth, boxHeight);
  const long fittedWidth = fit.width, fittedHeight = fit.height;
  // Whole divisions: Qt's handler then picks exactly this DCT reduction.
  for (const int divisor : {8, 4, 2}) {
    const QSize reduced(natural.width() / divisor, natural.height() / divisor);
    if (reduced.width() >= fittedWidth && reduced.height() >= fittedHeight && !reduced.isEmpty()) {
      return reduced;
    }
  }
  return natural;
}

namespace {

// The picture read from device; data holds the whole file when it was read into memory, and is
// empty for a JPEG read as it decodes (it is looked at only for a PNG's profile).
PicturePtr Decode(QIODevice& device, const QByteArray& data, QSize box,
                  const QByteArray& knownFormat = QByteArray()) {
  SetAllocationLimitOnce();
  // Only a JPEG's headers are read ahead; other pictures are not copied for it.
  if (device.peek(2).startsWith("\xFF\xD8") &&
      JpegCoefficientsTooLarge(device.peek(kJpegHeaderReach))) {
    return nullptr;
  }
  QImageReader reader(&device, knownFormat);
  reader.setAutoTransform(false);
  const QByteArray format = reader.format();
  if (RefersToOtherFiles(format)) return nullptr;
  const QSize natural = reader.size();
  if (!natural.isValid()) return nullptr;
  QSize decoded = natural;
  if (format == "jpeg") {
    decoded = ReducedJpegSize(natural, box.width(), box.height());
    if (decoded != natural) reader.setScaledSize(decoded);
  }
  if (!FitsAllocationLimit(decoded)) return nullptr;
  QImage image = reader.read();  // the first frame of an animation
  if (image.isNull()) return nullptr;
  image = ToDrawingFormat(image);
  // On the reduced pixels, in place, before any smooth scaling; untagged pictures are sRGB.
  if (EmbedsIccProfile(data, format)) ConvertToSrgb(image);
  // Kept only as large as the box shows it: a GIF or bitmap, which the readers cannot reduce,
  // would otherwise stay in the cache at its full size. Tagged after the scaling, so that a
  // frame the reader still holds is not copied whole for the tag.
  image = ScaledToFit(image, natural, box);
  image.setColorSpace(QColorSpace::SRgb);
  return std::make_shared<QtPicture>(std::move(image), natural);
}

}  // namespace

PicturePtr DecodePicture(const QByteArray& data, int boxWidth, int boxHeight) {
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
  return Decode(buffer, data, QSize(std::max(0, boxWidth), std::max(0, boxHeight)));
}

PicturePtr LoadPicture(const DecodeRequest& request, qreal devicePixelRatio) {
  const QSize box = DeviceBox(request.boxWidth, request.boxHeight, devicePixelRatio);
  FileDescriptor file;
  const std::optional<qint64> size = OpenRegularFile(request.path, file);
  if (!size) return nullptr;
  // A JPEG, the largest kind of file, is read as it decodes, never held whole.
  if (StartsAsJpeg(file)) {
    QFile device;
    if (!device.open(file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return nullptr;
    return Decode(device, QByteArray(), box, "jpeg");
  }
  const std::optional<QByteArray> data = ReadWhole(file, *size);
  if (!data) return nullptr;
  return DecodePicture(*data, box.width(), box.height());
}

}  // namespace lumora::platform::qt
