#include "gflax/helper_decode.h"

#include "gflax/bmp_decode.h"
#include "gflax/header_claims.h"

namespace gflax {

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

}  // namespace gflax
