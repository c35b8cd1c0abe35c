#include "tests/e2e/fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QString>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace lumora::e2e {

TempFolder::TempFolder() {
  std::random_device random;
  m_path = std::filesystem::temp_directory_path() /
           ("lumora-e2e-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

void WriteSolidPicture(const std::string& path, int width, int height, Rgb colour,
                       const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(colour));
  if (!image.save(QString::fromStdString(path), format, 95))
    throw std::runtime_error("cannot write " + path);
}

namespace {

void WriteBytes(const std::string& path, const QByteArray& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.constData(), bytes.size());
  if (!out) throw std::runtime_error("cannot write " + path);
}

QByteArray Jpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "jpeg", 95)) throw std::runtime_error("cannot encode a JPEG");
  return bytes;
}

}  // namespace

Rgb WriteDisplayP3Picture(const std::string& path, int width, int height, Rgb srgb) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(srgb));
  image.setColorSpace(QColorSpace::SRgb);
  image.convertToColorSpace(QColorSpace::DisplayP3);
  WriteBytes(path, Jpeg(image));
  return image.pixel(0, 0) & 0xffffff;
}

void WriteBrokenProfilePicture(const std::string& path, int width, int height, Rgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(colour));
  const QByteArray jpeg = Jpeg(image);
  // An APP2 ICC segment right after the start marker whose profile is the first half of a sound
  // one, its header still promising the whole.
  const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
  const QByteArray body =
      QByteArray("ICC_PROFILE\0\x01\x01", 14) + profile.left(profile.size() / 2);
  const int length = int(body.size()) + 2;
  const QByteArray marker = QByteArray("\xff\xe2", 2) + char(length >> 8) + char(length & 0xff);
  WriteBytes(path, jpeg.left(2) + marker + body + jpeg.mid(2));
}

std::string FixturePath(const std::string& name) {
  return std::string(LUMORA_FIXTURES) + "/" + name;
}

std::vector<bool> CaptionMask(XClient& x, const TopLevel& window) {
  constexpr int kCaptionRows = 32;
  const auto pixels = x.Pixels({window.rect.x, window.rect.y, window.rect.width, kCaptionRows});
  std::vector<bool> mask(pixels.size());
  std::transform(pixels.begin(), pixels.end(), mask.begin(),
                 [](Rgb p) { return Near(p, 0xffffff, 60); });
  return mask;
}

int WhiteCount(const std::vector<bool>& mask) {
  return int(std::count(mask.begin(), mask.end(), true));
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace lumora::e2e
