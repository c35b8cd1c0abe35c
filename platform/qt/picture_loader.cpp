#include "platform/qt/picture_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/qt/colour_profile.h"
#include "platform/qt/qt_picture.h"

namespace lumora::platform::qt {
namespace {

constexpr qint64 kMaxFileBytes = qint64{1} << 30;
constexpr int kAllocationLimitMb = 256;
constexpr qint64 kMaxImageBytes = qint64{kAllocationLimitMb} << 20;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// The whole file in memory: a copy cannot change under the decoder the way a
// mapping of a file rewritten meanwhile would. Only regular files are read,
// and the descriptor is non-blocking, so a FIFO never stalls the caller.
std::optional<QByteArray> ReadWholeFile(const std::string& path) {
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size <= 0 || info.st_size > kMaxFileBytes) return std::nullopt;
  QByteArray data(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
  qsizetype filled = 0;
  while (filled < data.size()) {
    const ssize_t got =
        read(file.get(), data.data() + filled, static_cast<size_t>(data.size() - filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;  // the file was shortened meanwhile
    filled += got;
  }
  data.truncate(filled);
  return data;
}

void SetAllocationLimitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMb); });
}

// Qt's SVG reader draws the pictures a drawing names from their files, so a
// drawing could make the viewer read any file it names. Drawings are left to
// the component, which renders them with no access to other files.
bool RefersToOtherFiles(const QByteArray& format) { return format == "svg" || format == "svgz"; }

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
  const long fittedWidth = std::lround(natural.width() * scale);
  const long fittedHeight = std::lround(natural.height() * scale);
  // Whole divisions: Qt's handler then picks exactly this DCT reduction.
  for (const int divisor : {8, 4, 2}) {
    const QSize reduced(natural.width() / divisor, natural.height() / divisor);
    if (reduced.width() >= fittedWidth && reduced.height() >= fittedHeight && !reduced.isEmpty()) {
      return reduced;
    }
  }
  return natural;
}

PicturePtr DecodePicture(const QByteArray& data, int boxWidth, int boxHeight) {
  const QSize box(std::max(0, boxWidth), std::max(0, boxHeight));
  SetAllocationLimitOnce();
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
  QImageReader reader(&buffer);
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
  image.setColorSpace(QColorSpace::SRgb);
  // Other formats come whole, as the file has them.
  if (decoded != natural) image = ScaledToFit(image, natural, box);
  return std::make_shared<QtPicture>(std::move(image), natural);
}

PicturePtr LoadPicture(const DecodeRequest& request, qreal devicePixelRatio) {
  const std::optional<QByteArray> data = ReadWholeFile(request.path);
  if (!data) return nullptr;
  const QSize box = DeviceBox(request.boxWidth, request.boxHeight, devicePixelRatio);
  return DecodePicture(*data, box.width(), box.height());
}

}  // namespace lumora::platform::qt
