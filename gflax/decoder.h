// One instance of the decoding component: holds the last picture loaded and its metadata.
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "gflax/file_bytes.h"
#include "gflax/gflax.h"
#include "gflax/jpeg_decode.h"
#include "gflax/pixel_buffer.h"
#include "gflax/status.h"
#include "gflax/vips_backend.h"

namespace gflax {

class Decoder {
 public:
  Decoder() : m_vips(VipsBackend::Make()) {}

  // Decodes the file, replacing the held picture; after a failure none is held.
  Status Load(const char* path);
  // The tag's value as text; empty when the held picture has no such tag.
  Status ExifText(int tag_id, std::string& text) const;
  // Turns the held picture counter-clockwise by 90, 180 or 270 degrees.
  Status Rotate(int degrees);
  // Hands the held pixels over with all turns applied; tags stay readable.
  Status Picture(gflax_picture& out);
  // Box that the next Load may reduce the picture to cover; 0 x 0 is full size.
  void SetDecodeBox(int width, int height);
  // Whether later loads decode pictures nobody waits for yet, each on one thread.
  void SetAhead(bool on) { m_ahead = on; }
  // GFLAX_LAYOUT_RGBA or GFLAX_LAYOUT_NATIVE for the pictures of later loads.
  Status SetLayout(int layout);
  // From any thread: while set, loads and hand-overs give up with kCancelled.
  void SetCancelled(bool on) {
    m_cancelled.store(on, std::memory_order_relaxed);
    m_vips->SetCancelled(on);
  }

 private:
  void Clear();
  // A JPEG through libjpeg-turbo; nullopt when it is left to libvips.
  std::optional<Status> LoadJpeg(PictureFile& file);
  // A bitmap or a PNG whose rows come in order, by the component's own decoders in this
  // process; nullopt for any other file.
  std::optional<Status> LoadOwn(PictureFile& file);
  // Any other picture, through the libvips half.
  Status LoadThroughVips(PictureFile& file);
  void Hold(VipsPicture&& picture);

  std::unique_ptr<VipsBackend> m_vips;
  std::atomic<bool> m_cancelled{false};
  int m_box_width = 0;
  int m_box_height = 0;
  bool m_native = false;               // pixels as GFLAX_LAYOUT_NATIVE words
  bool m_ahead = false;                // decoding ahead of need
  bool m_loaded = false;               // the last Load succeeded
  PixelBuffer m_pixels;                // unturned; empty once handed over
  std::unique_ptr<JpegReader> m_jpeg;  // instead of pixels: a JPEG decoded when handed over
  bool m_has_alpha = false;
  int m_natural_width = 0;  // of the unturned picture, as in the file
  int m_natural_height = 0;
  int m_turn = 0;  // counter-clockwise degrees still to apply: 0, 90, 180 or 270
  std::optional<int> m_orientation;
  std::map<std::string, std::string> m_exif;  // libvips field name to value text
};

}  // namespace gflax
