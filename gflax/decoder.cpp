#include "gflax/decoder.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "gflax/bmp_decode.h"
#include "gflax/cores.h"
#include "gflax/counted.h"
#include "gflax/exif_block.h"
#include "gflax/exif_text.h"
#include "gflax/file_bytes.h"
#include "gflax/header_claims.h"
#include "gflax/icc_srgb.h"
#include "gflax/jpeg_decode.h"
#include "gflax/png_decode.h"
#include "gflax/vips_backend.h"

namespace gflax {
namespace {

constexpr int kOrientationTag = 274;

// Instances of the module loading or decoding a picture now.
std::atomic<int> g_busy{0};

// A JPEG someone waits for, decoded while nothing else is, takes a second thread where there are
// cores to spare: the first picture above all. Beside other decodes it would only take a core from
// them, and on two cores from the toolkit's start.
int JpegThreads(bool ahead) {
  return !ahead && g_busy.load(std::memory_order_relaxed) == 1 && UsableCores() > 2 ? 2 : 1;
}

}  // namespace

void Decoder::Clear() {
  m_loaded = false;
  m_pixels = PixelBuffer();
  m_jpeg.reset();
  m_has_alpha = false;
  m_natural_width = 0;
  m_natural_height = 0;
  m_turn = 0;
  m_orientation.reset();
  m_exif.clear();
}

void Decoder::SetDecodeBox(int width, int height) {
  const bool box = width > 0 && height > 0;
  m_box_width = box ? width : 0;
  m_box_height = box ? height : 0;
}

Status Decoder::SetLayout(int layout) {
  if (layout != GFLAX_LAYOUT_RGBA && layout != GFLAX_LAYOUT_NATIVE) return Status::kBadArgument;
  m_native = layout == GFLAX_LAYOUT_NATIVE;
  return Status::kOk;
}

Status Decoder::Load(const char* path) {
  const Counted busy(g_busy);
  Clear();
  if (path == nullptr) return Status::kBadArgument;
  if (m_cancelled.load(std::memory_order_relaxed)) return Status::kCancelled;
  std::optional<PictureFile> file = PictureFile::Open(path);
  if (!file) return Status::kUnreadable;
  // Held open until the picture is handed over, so that the turn is made as it decodes.
  if (const std::optional<Status> jpeg = LoadJpeg(*file)) return *jpeg;
  if (const std::optional<Status> own = LoadOwn(*file)) return *own;
  // libvips reads the same open file anew from its start.
  if (m_cancelled.load(std::memory_order_relaxed)) return Status::kCancelled;
  return LoadThroughVips(*file);
}

std::optional<Status> Decoder::LoadJpeg(PictureFile& file) {
  auto jpeg = std::make_unique<JpegReader>();
  const JpegOutcome outcome =
      jpeg->Open(file, m_box_width, m_box_height, m_native, kMaxDecodedBytes);
  if (outcome == JpegOutcome::kNotHandled) return std::nullopt;
  if (outcome == JpegOutcome::kTooLarge) return Status::kTooLarge;
  ExifFields exif = ParseExifBlock(jpeg->exif());
  m_orientation = exif.orientation;
  m_exif = std::move(exif.values);
  m_natural_width = jpeg->natural_width();
  m_natural_height = jpeg->natural_height();
  m_has_alpha = false;
  m_jpeg = std::move(jpeg);
  m_loaded = true;
  return Status::kOk;
}

std::optional<Status> Decoder::LoadOwn(PictureFile& file) {
  const std::vector<unsigned char> head = ReadHead(file.fd(), kBmpHead);
  const bool bmp = IsBmp(head.data(), head.size());
  if (!bmp && !IsSequentialPng(head.data(), head.size())) return std::nullopt;
  if (ClaimsTooMuch(head.data(), head.size(), kMaxDecodedBytes)) return Status::kTooLarge;
  VipsPicture picture;
  // libpng reads on from the start, on a twin: the JPEG reader has taken the first bytes.
  std::optional<PictureFile> from_start = bmp ? std::nullopt : file.Twin();
  if (!bmp && !from_start) return Status::kUnreadable;
  const Status status =
      bmp ? DecodeBmpFile(file.fd(), file.size(), head.data(), head.size(), m_box_width,
                          m_box_height, m_native, kMaxDecodedBytes, picture, PixelBuffer::Allocate)
          : DecodePngFile(*from_start, m_box_width, m_box_height, m_native, kMaxDecodedBytes,
                          m_cancelled, picture);
  if (status != Status::kOk) return status;
  Hold(std::move(picture));
  return Status::kOk;
}

Status Decoder::LoadThroughVips(PictureFile& file) {
  VipsPicture picture;
  const Status status = m_vips->Load(file, m_box_width, m_box_height, m_native, m_ahead, picture);
  if (status != Status::kOk) return status;
  Hold(std::move(picture));
  return Status::kOk;
}

void Decoder::Hold(VipsPicture&& picture) {
  m_pixels = std::move(picture.pixels);
  m_has_alpha = picture.has_alpha;
  m_natural_width = picture.natural_width;
  m_natural_height = picture.natural_height;
  m_orientation = picture.orientation;
  m_exif = std::move(picture.exif);
  m_loaded = true;
}

Status Decoder::ExifText(int tag_id, std::string& text) const {
  text.clear();
  if (!m_loaded) return Status::kNoPicture;
  if (tag_id == kOrientationTag) {
    if (m_orientation) text = std::to_string(*m_orientation);
    return Status::kOk;
  }
  for (const std::string& name : VipsExifFieldNames(tag_id)) {
    const auto found = m_exif.find(name);
    if (found != m_exif.end()) {
      text = found->second;
      break;
    }
  }
  return Status::kOk;
}

Status Decoder::Rotate(int degrees) {
  if (degrees != 90 && degrees != 180 && degrees != 270) return Status::kBadArgument;
  if (!m_pixels && !m_jpeg) return Status::kNoPicture;
  m_turn = (m_turn + degrees) % 360;
  return Status::kOk;
}

Status Decoder::Picture(gflax_picture& out) {
  const Counted busy(g_busy);
  std::memset(&out, 0, sizeof out);
  if (!m_pixels && !m_jpeg) return Status::kNoPicture;
  // Turned only now, on the reduced pixels, and only once.
  PixelBuffer turned;
  if (m_jpeg) {
    turned = m_jpeg->Decode(m_turn, m_cancelled, JpegThreads(m_ahead));
    // A profile that cannot be used leaves the colours as they are.
    if (turned && !m_jpeg->icc().empty()) ProfileToSrgb(m_jpeg->icc(), m_native, turned);
    m_jpeg.reset();
  } else {
    turned = Turned(std::move(m_pixels), m_turn);
  }
  if (!turned) {
    return m_cancelled.load(std::memory_order_relaxed) ? Status::kCancelled : Status::kDecodeFailed;
  }
  const bool sideways = m_turn == 90 || m_turn == 270;
  m_turn = 0;
  out.width = turned.width();
  out.height = turned.height();
  out.stride = static_cast<int>(turned.stride());
  out.has_alpha = m_has_alpha ? 1 : 0;
  out.natural_width = sideways ? m_natural_height : m_natural_width;
  out.natural_height = sideways ? m_natural_width : m_natural_height;
  out.free_pixels = turned.freer();
  out.pixels = turned.Release();
  return Status::kOk;
}

}  // namespace gflax
