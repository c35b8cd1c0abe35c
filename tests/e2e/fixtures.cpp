/*
 * Makes the pictures and files the end-to-end tests feed the program, and reads back what they
 * check: the caption on screen and the state of processes under /proc. Solid pictures go through
 * Qt's encoders, while the interlaced PNG and the damaged colour profile are put together byte by
 * byte. A picture or folder that cannot be written ends in an exception, so a test does not run on
 * half its input. The process readers instead answer with an empty or false result, since a
 * process may end at any moment.
 */
#include "tests/e2e/fixtures.h"

#include <zlib.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace lumora::e2e {

TempFolder::TempFolder() {
  std::random_device random;
  m_path = std::filesystem::temp_directory_path() /
           ("lumora-e2e-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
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

// Most significant byte first, as PNG stores its numbers: 300 becomes 00 00 01 2C.
std::string Be32(std::uint32_t value) {
  return {char(value >> 24), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF), char(value & 0xFF)};
}

// A PNG chunk: length, type, data and the CRC of type and data.
std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  return Be32(std::uint32_t(data.size())) + body + Be32(std::uint32_t(crc));
}

}  // namespace

void WriteInterlacedPng(const std::string& path, int width, int height, Rgb colour) {
  // The seven passes of Adam7: where each starts and how far apart its pixels are.
  static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("no zlib");
  std::string compressed;
  // Feeds bytes to the one zlib stream that runs through all passes. A completely filled output
  // buffer may mean more is waiting, so it calls deflate again until some room is left over.
  const auto deflate_some = [&](const std::string& bytes, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    char out[1 << 16];
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      deflate(&stream, flush);
      compressed.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  for (const auto& pass : kPasses) {
    // Rounds up the pixels this pass takes from a row: at width 7000 the second pass, starting at
    // 4 with step 8, has (7000 - 4 + 7) / 8 = 875. At width 3 it has none, and a pass without
    // pixels must add nothing to the data, not even filter bytes.
    const int columns = (width - pass[0] + pass[2] - 1) / pass[2];
    const int rows = (height - pass[1] + pass[3] - 1) / pass[3];
    if (columns <= 0 || rows <= 0) continue;
    std::string row(1, '\0');  // no filter
    for (int x = 0; x < columns; ++x) {
      row += {char(colour >> 16 & 0xFF), char(colour >> 8 & 0xFF), char(colour & 0xFF)};
    }
    // With one colour, every row of a pass has the same bytes, so a single row is built and fed
    // repeatedly.
    for (int y = 0; y < rows; ++y) deflate_some(row, Z_NO_FLUSH);
  }
  deflate_some(std::string(), Z_FINISH);
  deflateEnd(&stream);
  const std::string header = Be32(std::uint32_t(width)) + Be32(std::uint32_t(height)) +
                             std::string{8, 2, 0, 0, 1};  // 8-bit RGB, interlaced
  std::ofstream out(path, std::ios::binary);
  out << "\x89PNG\r\n\x1a\n"
      << Chunk("IHDR", header) << Chunk("IDAT", compressed) << Chunk("IEND", "");
  if (!out) throw std::runtime_error("cannot write " + path);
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
  // This only labels the pixels as sRGB; the conversion below needs that label to know what to
  // convert from, and it is what changes the values.
  image.setColorSpace(QColorSpace::SRgb);
  image.convertToColorSpace(QColorSpace::DisplayP3);
  WriteBytes(path, Jpeg(image));
  // Taken before JPEG compression, so decoded pixels may differ slightly; the mask drops the alpha
  // byte.
  return image.pixel(0, 0) & 0xffffff;
}

void WriteBrokenProfilePicture(const std::string& path, int width, int height, Rgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(colour));
  const QByteArray jpeg = Jpeg(image);
  // An APP2 ICC segment right after the start marker whose profile is the first half of a sound
  // one, its header still promising the whole.
  const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
  // The length 14 is given because the literal holds a zero byte, where a plain C string would
  // end: 11 letters, the zero, then chunk 1 of 1.
  const QByteArray body =
      QByteArray("ICC_PROFILE\0\x01\x01", 14) + profile.left(profile.size() / 2);
  // A JPEG segment's length counts its own two bytes but not the marker: a body of 300 bytes gives
  // 302, stored as 01 2E.
  const int length = int(body.size()) + 2;
  const QByteArray marker = QByteArray("\xff\xe2", 2) + char(length >> 8) + char(length & 0xff);
  WriteBytes(path, jpeg.left(2) + marker + body + jpeg.mid(2));
}

std::string FixturePath(const std::string& name) {
  return std::string(LUMORA_FIXTURES) + "/" + name;
}

std::vector<bool> CaptionMask(XClient& x, const TopLevel& window) {
  constexpr int kCaptionRows = 32;
  // One entry per pixel of the strip, so masks compare meaningfully only between windows of the
  // same width.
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

namespace lumora::e2e {
namespace {

// The fields of /proc/PID/stat after the name (state first), and the name.
std::optional<std::pair<std::string, std::vector<std::string>>> StatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The name stands in parentheses and may itself hold spaces or parentheses, so it ends at the
  // last closing one.
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > text.size())
    return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  // StateOf reads up to index 21, so a shorter line counts as no answer.
  if (fields.size() < 22) return std::nullopt;
  return std::make_pair(text.substr(open + 1, close - open - 1), fields);
}

}  // namespace

std::optional<ProcessState> StateOf(pid_t pid) {
  const auto stat = StatFields(pid);
  if (!stat) return std::nullopt;
  const auto& fields = stat->second;
  ProcessState state;
  state.state = fields[0].empty() ? '?' : fields[0][0];
  // The list starts at the third field of the stat line, so index 11 is field 14, user time, and
  // index 12 is system time.
  state.cpuTicks = std::stol(fields[11]) + std::stol(fields[12]);
  // Resident memory is counted in pages: with 4096-byte pages, 1000 pages give 4000 kB.
  state.residentKb = std::stol(fields[21]) * (sysconf(_SC_PAGESIZE) / 1024);
  return state;
}

std::vector<pid_t> HelperProcesses(pid_t program) {
  std::vector<pid_t> helpers;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const auto stat = StatFields(pid);
    // Index 1 is the parent's process id. Zombies are left out, so a killed helper stops counting
    // even before it is reaped.
    if (stat && stat->first == "gflax-vips" && std::stol(stat->second[1]) == program &&
        stat->second[0] != "Z")
      helpers.push_back(pid);
  }
  return helpers;
}

bool Filtered(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // The colon in the prefix keeps a line such as "Seccomp_filters:" from matching.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Seccomp:", 0) == 0) return line.find('2') != std::string::npos;
  return false;
}

}  // namespace lumora::e2e
