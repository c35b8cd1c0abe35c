#include "gflax/helper_decode.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "gflax/bmp_decode.h"
#include "gflax/file_bytes.h"
#include "gflax/header_claims.h"

namespace gflax {
namespace {

// Files no larger are read whole.
constexpr std::size_t kReadWhole = std::size_t{64} << 10;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The signature and the header chunk, which holds the size.
constexpr std::size_t kPngHead = 8 + 25;

}  // namespace

Status DecodeOther(const unsigned char* data, std::size_t size, int box_width, int box_height,
                   bool native, VipsPicture& picture, const PixelAllocator& allocate) {
  picture = VipsPicture();
  // Before any decoder: some allocate and fill a canvas the header claims before they find the
  // data missing.
  if (ClaimsTooMuch(data, size, kMaxDecodedBytes)) return Status::kTooLarge;
  Status status = Status::kOk;
  if (IsBmp(data, size)) {
    status =
        DecodeBmp(data, size, box_width, box_height, native, kMaxDecodedBytes, picture, allocate);
  } else if (const std::optional<IconEntry> icon = FindIcon(data, size)) {
    // An icon's picture is a PNG or a bitmap of its own.
    if (icon->png) {
      return DecodeOther(data + icon->at, icon->size, box_width, box_height, native, picture,
                         allocate);
    }
    status = DecodeBmp(data + icon->at, icon->size, box_width, box_height, native, kMaxDecodedBytes,
                       picture, allocate, true);
  } else {
    return LoadWithVips(data, size, box_width, box_height, native, picture, allocate);
  }
  if (status != Status::kOk) picture = VipsPicture();
  return status;
}

Status DecodeOtherFile(int fd, std::size_t size, int box_width, int box_height, bool native,
                       VipsPicture& picture, const PixelAllocator& allocate) {
  picture = VipsPicture();
  // Bitmaps and PNGs whose rows come in order never come here: the module decodes them itself.
  if (size > kReadWhole) {
    const std::vector<unsigned char> head = ReadHead(fd, kPngHead);
    // A PNG's claim is in its first chunk.
    if (head.size() >= 8 && std::memcmp(head.data(), kPngSignature, 8) == 0) {
      if (ClaimsTooMuch(head.data(), head.size(), kMaxDecodedBytes)) return Status::kTooLarge;
      return LoadFileWithVips(fd, size, box_width, box_height, native, picture, allocate);
    }
  }
  const std::optional<FileBytes> bytes = ReadWhole(fd, size);
  if (!bytes) return Status::kUnreadable;
  return DecodeOther(bytes->data.get(), bytes->size, box_width, box_height, native, picture,
                     allocate);
}

}  // namespace gflax
