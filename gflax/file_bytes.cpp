#include "gflax/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace gflax {

std::optional<PictureFile> PictureFile::Open(const char* path) {
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; fstat then turns it away.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  PictureFile file(fd, 0);  // closes it on every way out
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size <= 0 || static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
    return std::nullopt;
  }
  file.m_size = static_cast<std::size_t>(st.st_size);
  return file;
}

PictureFile::PictureFile(PictureFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size), m_read(other.m_read) {}

PictureFile& PictureFile::operator=(PictureFile&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_size = other.m_size;
    m_read = other.m_read;
  }
  return *this;
}

PictureFile::~PictureFile() {
  if (m_fd >= 0) close(m_fd);
}

std::size_t PictureFile::Read(unsigned char* buffer, std::size_t count) {
  // A file that grows meanwhile is read no further than it was long: the limit holds.
  count = std::min(count, m_size - m_read);
  if (count == 0) return 0;
  ssize_t got;
  do {
    // At its own place: a twin shares the descriptor's offset.
    got = pread(m_fd, buffer, count, static_cast<off_t>(m_read));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return 0;
  m_read += static_cast<std::size_t>(got);
  return static_cast<std::size_t>(got);
}

std::optional<FileBytes> PictureFile::ReadWhole() { return gflax::ReadWhole(m_fd, m_size); }

std::optional<PictureFile> PictureFile::Twin() const {
  const int fd = fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return PictureFile(fd, m_size);
}

std::vector<unsigned char> ReadHead(int fd, std::size_t count) {
  const std::optional<FileBytes> head = ReadWhole(fd, count);
  if (!head) return {};
  return {head->data.get(), head->data.get() + head->size};
}

std::optional<FileBytes> ReadWhole(int fd, std::size_t size) {
  // Copied rather than mapped: a file rewritten while it is decoded must not fault.
  FileBytes bytes;
  bytes.data = std::make_unique_for_overwrite<unsigned char[]>(size);
  while (bytes.size < size) {
    // pread, from the start whatever Read took already, on the same open file.
    const ssize_t got =
        pread(fd, bytes.data.get() + bytes.size, size - bytes.size, static_cast<off_t>(bytes.size));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;  // The file shrank since fstat; decode what is there.
    bytes.size += static_cast<std::size_t>(got);
  }
  if (bytes.size == 0) return std::nullopt;
  return bytes;
}

}  // namespace gflax
