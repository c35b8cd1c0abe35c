// Reading a picture file whole into memory.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

namespace gflax {

struct FileBytes {
  std::unique_ptr<unsigned char[]> data;
  std::size_t size = 0;
};

// Largest file that is read at all.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

// The whole content of the regular file at path, or nothing when it is not a regular file,
// is empty, is larger than kMaxFileBytes or cannot be read. Never blocks on FIFOs or devices.
std::optional<FileBytes> ReadWholeFile(const char* path);

}  // namespace gflax
