// A bounded store of decoded pictures, each kept with the stamp of the file
// it was decoded from, so that a file changed on disk is never answered from
// an older decode. Not thread-safe: its owner locks.
#pragma once

#include <cstddef>
#include <list>

#include "platform/files.h"
#include "present/decoder.h"

namespace lumora::present {

struct CacheLimits {
  std::size_t count = 5;
  std::size_t bytes = std::size_t{40} << 20;
};

class PictureCache {
 public:
  explicit PictureCache(CacheLimits limits) : m_limits(limits) {}

  // The picture decoded for the request, or for a larger box, from the file
  // as stamped; null when there is none. A hit becomes the most recently used.
  platform::PicturePtr Find(const PictureRequest& request, const platform::FileStamp& stamp);
  // Keeps a decoded picture (null ones, the failures, are not kept), in place
  // of any older one for the same request, and drops the least recently used
  // entries until the store is within its limits.
  void Put(const PictureRequest& request, const platform::FileStamp& stamp,
           platform::PicturePtr picture);

  std::size_t Count() const { return m_entries.size(); }
  std::size_t Bytes() const { return m_bytes; }

 private:
  struct Entry {
    PictureRequest request;
    platform::FileStamp stamp;
    platform::PicturePtr picture;
  };

  CacheLimits m_limits;
  std::list<Entry> m_entries;  // most recently used first
  std::size_t m_bytes = 0;
};

}  // namespace lumora::present
