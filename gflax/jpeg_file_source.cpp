#include "gflax/jpeg_file_source.h"

#include <jerror.h>

namespace gflax {
namespace {

JpegFileSource& SourceOf(j_decompress_ptr info) {
  return *static_cast<JpegFileSource*>(info->client_data);
}

}  // namespace

bool JpegFileSource::StartsAsJpeg() {
  m_first = 0;
  while (m_first < 3) {
    const std::size_t got = m_file->Read(m_buffer + m_first, kChunk - m_first);
    if (got == 0) return false;
    m_first += got;
  }
  return m_buffer[0] == 0xFF && m_buffer[1] == 0xD8 && m_buffer[2] == 0xFF;
}

void JpegFileSource::Attach(jpeg_decompress_struct& info) {
  info.client_data = this;
  m_manager.init_source = Nothing;
  m_manager.fill_input_buffer = Fill;
  m_manager.skip_input_data = Skip;
  m_manager.resync_to_restart = jpeg_resync_to_restart;
  m_manager.term_source = Nothing;
  m_manager.next_input_byte = m_buffer;
  m_manager.bytes_in_buffer = m_first;
  info.src = &m_manager;
}

boolean JpegFileSource::Fill(j_decompress_ptr info) {
  JpegFileSource& source = SourceOf(info);
  std::size_t got = source.m_file->Read(source.m_buffer, kChunk);
  if (got == 0) {
    // Cut short or unreadable from here on: an end marker stands in, as in libjpeg's own file
    // source, so the picture ends with what there is (the rest grey) instead of an error.
    WARNMS(info, JWRN_JPEG_EOF);
    source.m_buffer[0] = 0xFF;
    source.m_buffer[1] = JPEG_EOI;
    got = 2;
  }
  source.m_manager.next_input_byte = source.m_buffer;
  source.m_manager.bytes_in_buffer = got;
  return TRUE;
}

void JpegFileSource::Skip(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& manager = *info->src;
  while (static_cast<std::size_t>(count) > manager.bytes_in_buffer) {
    count -= static_cast<long>(manager.bytes_in_buffer);
    Fill(info);  // at the end, the stand-in marker is what the decoder sees next
  }
  manager.next_input_byte += count;
  manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

}  // namespace gflax
