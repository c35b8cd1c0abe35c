// The toolkit's picture loader on arbitrary bytes, at full size and for a
// small box (the reduced JPEG decoding), as a presentation asks for them.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/qt/picture_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const int box : {0, 24}) {
    const auto picture = lumora::platform::qt::DecodePicture(bytes, box, box);
    if (picture && (picture->NaturalWidth() <= 0 || picture->NaturalHeight() <= 0))
      __builtin_trap();
  }
  return 0;
}
