#include "tests/e2e/fixtures.h"

#include <QImage>
#include <QString>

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

std::string FixturePath(const std::string& name) {
  return std::string(LUMORA_FIXTURES) + "/" + name;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

}  // namespace lumora::e2e
