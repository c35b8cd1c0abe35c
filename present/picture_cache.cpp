/*
 * Keeps entries in one list ordered by last use: Find moves its hit to the front, Put adds there
 * and evicts from the back, and m_bytes follows the sizes of the pictures held.
 */
#include "present/picture_cache.h"

namespace lumora::present {

namespace {

// A picture decoded for one box serves every box it covers: 0 x 0 (full size)
// covers all, and nothing but itself covers 0 x 0.
bool Covers(const PictureRequest& decoded, const PictureRequest& wanted) {
  if (decoded.path != wanted.path || decoded.viaComponent != wanted.viaComponent ||
      decoded.rotationMode != wanted.rotationMode)
    return false;
  if (decoded.boxWidth <= 0 || decoded.boxHeight <= 0) return true;
  if (wanted.boxWidth <= 0 || wanted.boxHeight <= 0) return false;
  // Both sides must fit: an 800 x 600 decode serves 400 x 300 but not 700 x 700.
  return decoded.boxWidth >= wanted.boxWidth && decoded.boxHeight >= wanted.boxHeight;
}

}  // namespace

platform::PicturePtr PictureCache::Find(const PictureRequest& request,
                                        const platform::FileStamp& stamp) {
  auto found = m_entries.end();
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (!(it->stamp == stamp) || !Covers(it->request, request)) continue;
    found = it;
    // An exact match ends the search; until then a later covering entry replaces an earlier one.
    if (it->request == request) break;
  }
  if (found == m_entries.end()) return nullptr;
  m_entries.splice(m_entries.begin(), m_entries, found);
  return found->picture;
}

void PictureCache::Put(const PictureRequest& request, const platform::FileStamp& stamp,
                       platform::PicturePtr picture) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    // The stamp is not compared, so a decode of the changed file replaces the old one.
    if (!(it->request == request)) continue;
    m_bytes -= it->picture->ByteSize();
    m_entries.erase(it);
    break;
  }
  if (!picture || picture->ByteSize() > m_limits.bytes || m_limits.count == 0) return;
  m_bytes += picture->ByteSize();
  m_entries.push_front({request, stamp, std::move(picture)});
  // The new entry fits alone, so the loop ends before reaching it.
  while (m_entries.size() > m_limits.count || m_bytes > m_limits.bytes) {
    m_bytes -= m_entries.back().picture->ByteSize();
    m_entries.pop_back();
  }
}

}  // namespace lumora::present
