#include "present/picture_cache.h"

namespace lumora::present {

platform::PicturePtr PictureCache::Find(const PictureRequest& request,
                                        const platform::FileStamp& stamp) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (!(it->request == request)) continue;
    if (!(it->stamp == stamp)) return nullptr;
    m_entries.splice(m_entries.begin(), m_entries, it);
    return it->picture;
  }
  return nullptr;
}

void PictureCache::Put(const PictureRequest& request, const platform::FileStamp& stamp,
                       platform::PicturePtr picture) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (!(it->request == request)) continue;
    m_bytes -= it->picture->ByteSize();
    m_entries.erase(it);
    break;
  }
  if (!picture || picture->ByteSize() > m_limits.bytes || m_limits.count == 0) return;
  m_bytes += picture->ByteSize();
  m_entries.push_front({request, stamp, std::move(picture)});
  while (m_entries.size() > m_limits.count || m_bytes > m_limits.bytes) {
    m_bytes -= m_entries.back().picture->ByteSize();
    m_entries.pop_back();
  }
}

}  // namespace lumora::present
