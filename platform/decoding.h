// Decoding pictures: the toolkit's own loader, the outside component, and the
// threads decodes run on.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumora::platform {

// A decoded picture, ready for the picture control. Its natural size is the
// size of the picture in the file (after any turn); the pixels it holds may be
// fewer when it was decoded at a reduced size.
class Picture {
 public:
  virtual ~Picture() = default;
  // Natural size in pixels.
  virtual int NaturalWidth() const = 0;
  virtual int NaturalHeight() const = 0;
  // Memory the decoded pixels take, for bounding caches.
  virtual std::size_t ByteSize() const = 0;
};
using PicturePtr = std::shared_ptr<const Picture>;

// What a decode is asked for. A box of 0 x 0 decodes at full size; otherwise
// the decoder may reduce the picture to its fit into the box (FittedPixels);
// the natural size is reported all the same.
struct DecodeRequest {
  std::string path;
  int boxWidth = 0;
  int boxHeight = 0;
};

// The outside decoding component, by the names of its members. Each member
// reports its failure; callers skip a failed member and go on. An instance is
// used by one thread at a time, which need not be the one that created it.
class Component {
 public:
  virtual ~Component() = default;
  // Reads the file; the picture is held for the calls that follow.
  virtual bool LoadBitmap(const std::string& path) = 0;
  // The EXIF tag as text; empty when the picture has no such tag,
  // nullopt when the call fails.
  virtual std::optional<std::string> EXIFGetByID(int tagId) = 0;
  // Turns the held picture counter-clockwise by 90, 180 or 270 degrees.
  virtual bool Rotate(int degrees) = 0;
  // The held picture, with any turn applied; null when there is none.
  virtual PicturePtr GetPicture() = 0;
  // Lets the next LoadBitmap decode at a reduced size (see DecodeRequest).
  virtual void SetDecodeBox(int boxWidth, int boxHeight) = 0;
  // Whether the next LoadBitmap decodes a picture nobody waits for yet, for
  // the least processor time rather than the soonest.
  virtual void SetDecodeAhead(bool on) = 0;
  // From any thread: while on, the call under way and those after it give up
  // soon (GetPicture gives null) instead of finishing their decode.
  virtual void SetCancelled(bool on) = 0;
  // Whether a member failed since the last LoadBitmap because it gave up on a
  // cancel, rather than on the file.
  virtual bool GaveUp() const = 0;
};

class Decoding {
 public:
  virtual ~Decoding() = default;
  // Decodes a picture file; null when it cannot be read. From any thread.
  virtual PicturePtr LoadPicture(const DecodeRequest& request) = 0;
  // A new instance of the component registered under progId, or null. From
  // the user-interface thread only.
  virtual std::unique_ptr<Component> CreateComponent(const std::string& progId) = 0;
  // How many decodes run side by side on the decoding threads.
  virtual int DecodeThreads() const = 0;
  // Runs job on a decoding thread. The caller keeps no more than DecodeThreads
  // jobs under way; a job reports back with EventLoop::Post.
  virtual void RunDecode(std::function<void()> job) = 0;
};

}  // namespace lumora::platform
