/*
 * Turns an EXIF payload in memory into an orientation number and a map of value texts.
 * ParseExifBlock has libexif parse the bytes, reads the orientation from the main IFD, then walks
 * the main and EXIF IFDs with CollectEntry, which adds the ValueText of each named tag to the
 * shared ExifFields. Numbers are decoded in the block's own byte order, so that is fetched only
 * after loading.
 */
#include "gflax/exif_block.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <algorithm>

namespace gflax {
namespace {

// Owns one libexif reference; a copy would drop it twice, hence the deleted copies. The pointer is
// null when libexif could not allocate.
class Data {
 public:
  Data() : m_data(exif_data_new()) {}
  ~Data() {
    if (m_data != nullptr) exif_data_unref(m_data);
  }
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
  ExifData* get() const { return m_data; }

 private:
  ExifData* m_data;
};

std::optional<long> Integer(const ExifEntry& entry, ExifByteOrder order, unsigned long index) {
  const unsigned size = exif_format_get_size(entry.format);
  // The value at index must lie wholly inside the entry: index 1 of a SHORT needs (1 + 1) * 2 = 4
  // bytes. An unknown format has size 0 and can pass, but ends in the default case.
  if (entry.data == nullptr || (index + 1) * size > entry.size) return std::nullopt;
  const unsigned char* at = entry.data + index * size;
  switch (entry.format) {
    case EXIF_FORMAT_SHORT:
      return exif_get_short(at, order);
    case EXIF_FORMAT_SSHORT:
      return exif_get_sshort(at, order);
    case EXIF_FORMAT_LONG:
      return static_cast<long>(exif_get_long(at, order));
    case EXIF_FORMAT_SLONG:
      return exif_get_slong(at, order);
    default:
      return std::nullopt;
  }
}

// The value as libvips writes it before its parenthesised description.
std::string ValueText(ExifEntry& entry, ExifByteOrder order) {
  const unsigned size = exif_format_get_size(entry.format);
  // Bounds every element read in the loops below, so dereferencing Integer there cannot meet an
  // empty optional. Numeric entries of ten or more components fall through to libexif's own text
  // at the end.
  const bool whole = entry.data != nullptr && size > 0 && entry.components < 10 &&
                     entry.components * size <= entry.size;
  std::string text;
  const auto append = [&text](const std::string& part) {
    if (!text.empty()) text += ' ';
    text += part;
  };
  if (entry.format == EXIF_FORMAT_ASCII && entry.data != nullptr) {
    const auto* begin = reinterpret_cast<const char*>(entry.data);
    // ASCII data may lack a terminating NUL, so the search also stops at the entry's size or 254
    // bytes.
    return std::string(begin, std::find(begin, begin + std::min(entry.size, 254u), '\0'));
  }
  if (whole && Integer(entry, order, 0)) {
    for (unsigned long i = 0; i < entry.components; ++i) {
      append(std::to_string(*Integer(entry, order, i)));
    }
    return text;
  }
  if (whole && (entry.format == EXIF_FORMAT_RATIONAL || entry.format == EXIF_FORMAT_SRATIONAL)) {
    for (unsigned long i = 0; i < entry.components; ++i) {
      const unsigned char* at = entry.data + i * size;
      if (entry.format == EXIF_FORMAT_RATIONAL) {
        const ExifRational r = exif_get_rational(at, order);
        append(std::to_string(r.numerator) + "/" + std::to_string(r.denominator));
      } else {
        const ExifSRational r = exif_get_srational(at, order);
        append(std::to_string(r.numerator) + "/" + std::to_string(r.denominator));
      }
    }
    return text;
  }
  char readable[256] = {};
  const char* value = exif_entry_get_value(&entry, readable, sizeof readable);
  return value != nullptr ? std::string(value) : std::string();
}

struct Collect {
  ExifFields* fields;
  ExifByteOrder order;
  const char* prefix;
  ExifIfd ifd;
};

void CollectEntry(ExifEntry* entry, void* user) {
  auto* collect = static_cast<Collect*>(user);
  const char* name = exif_tag_get_name_in_ifd(entry->tag, collect->ifd);
  if (name == nullptr) return;
  // emplace keeps the first value when a tag occurs twice in an IFD.
  collect->fields->values.emplace(std::string(collect->prefix) + name,
                                  ValueText(*entry, collect->order));
}

}  // namespace

ExifFields ParseExifBlock(const std::string& payload) {
  ExifFields fields;
  Data data;
  if (payload.empty() || data.get() == nullptr) return fields;
  // As read, not "repaired": libexif would otherwise add tags the file never had.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(payload.data()),
                      static_cast<unsigned int>(payload.size()));
  const ExifByteOrder order = exif_data_get_byte_order(data.get());
  if (ExifEntry* entry =
          exif_content_get_entry(data.get()->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
    if (const auto value = Integer(*entry, order, 0)) {
      // Values out of range go to the nearest end, 0 to 1 and 9 to 8; an entry that is not an
      // integer leaves the orientation unset.
      fields.orientation = static_cast<int>(std::clamp(*value, 1L, 8L));
    }
  }
  Collect main{&fields, order, "exif-ifd0-", EXIF_IFD_0};
  exif_content_foreach_entry(data.get()->ifd[EXIF_IFD_0], CollectEntry, &main);
  Collect exif{&fields, order, "exif-ifd2-", EXIF_IFD_EXIF};
  exif_content_foreach_entry(data.get()->ifd[EXIF_IFD_EXIF], CollectEntry, &exif);
  return fields;
}

}  // namespace gflax
