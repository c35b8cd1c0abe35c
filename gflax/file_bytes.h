// Picture files opened safely, read whole into memory or a piece at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace gflax {

struct FileBytes {
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
};

// Largest file that is read at all.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

// At most size bytes of the open file fd, read from its start with pread() whatever its offset;
// nothing when none can be read. A file that shrank meanwhile gives what is there.
std::optional<FileBytes> ReadWhole(int fd, std::size_t size);

// The open file's first bytes, at most count, with pread(); fewer when it is shorter or cannot be
// read.
std::vector<unsigned char> ReadHead(int fd, std::size_t count);

// An open regular file, read with pread() only: never mapped, so a file cut short while it is
// decoded gives an early end, not a fault.
class PictureFile {
 public:
  // The regular file at path, opened; nothing when it is not a regular file, is empty, is larger
  // than kMaxFileBytes or cannot be opened. Never blocks on FIFOs or devices.
  static std::optional<PictureFile> Open(const char* path);
  PictureFile(PictureFile&& other) noexcept;
  PictureFile& operator=(PictureFile&& other) noexcept;
  ~PictureFile();

  // Its size when it was opened.
  std::size_t size() const { return m_size; }
  // The open descriptor, the object's own.
  int fd() const { return m_fd; }
  // The next bytes, at most count, into buffer: how many, 0 at the end or after a read error. Never
  // reads beyond the size the file had when it was opened.
  std::size_t Read(unsigned char* buffer, std::size_t count);
  // The file's content read anew from its start, at most its size when opened; nothing when
  // none can be read.
  std::optional<FileBytes> ReadWhole();
  // The same open file, to be read from its start on its own, as far as this one may be;
  // nothing when no descriptor is left.
  std::optional<PictureFile> Twin() const;

 private:
  PictureFile(int fd, std::size_t size) : m_fd(fd), m_size(size) {}
  int m_fd = -1;
  std::size_t m_size = 0;
  std::size_t m_read = 0;  // by Read, from the start
};

}  // namespace gflax
