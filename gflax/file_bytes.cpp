#include "gflax/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace gflax {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int number() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

std::optional<FileBytes> ReadWholeFile(const char* path) {
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; fstat then turns it away.
  Fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.number() < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd.number(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size <= 0 || static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
    return std::nullopt;
  }
  // Copied rather than mapped: a file rewritten while it is decoded must not fault.
  FileBytes bytes;
  const auto want = static_cast<std::size_t>(st.st_size);
  bytes.data = std::make_unique_for_overwrite<unsigned char[]>(want);
  while (bytes.size < want) {
    const ssize_t got = read(fd.number(), bytes.data.get() + bytes.size, want - bytes.size);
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
