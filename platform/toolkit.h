// The window toolkit as the rest of the program sees it: the window, its
// picture control and caption label, the screen and a few services. No type
// of the underlying toolkit appears here, so the core builds and is tested
// without one. Positions and sizes are twips held as single-precision numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
// the decoder may reduce the picture as long as the result still covers the
// box when fitted into it (the natural size is reported all the same).
struct DecodeRequest {
  std::string path;
  int boxWidth = 0;
  int boxHeight = 0;
};

// The outside decoding component, by the names of its members. Each member
// reports its failure; callers skip a failed member and go on.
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
  // From any thread: while on, the call under way and those after it give up
  // soon (GetPicture gives null) instead of finishing their decode.
  virtual void SetCancelled(bool on) = 0;
};

// What tells one version of a file from another: its size and modification time.
struct FileStamp {
  int64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

enum class WindowState { Normal, Maximised };

// The program's one window, Form1.
class Window {
 public:
  virtual ~Window() = default;
  // A write takes effect at once; a read returns what the window took.
  virtual float Left() const = 0;
  virtual float Top() const = 0;
  virtual float Width() const = 0;
  virtual float Height() const = 0;
  virtual void SetLeft(float twips) = 0;
  virtual void SetTop(float twips) = 0;
  virtual void SetWidth(float twips) = 0;
  virtual void SetHeight(float twips) = 0;
  // When on, every key press reaches the window, whichever control has focus.
  virtual void SetKeyPreview(bool on) = 0;
  // Back to Normal, the window takes its last normal position and size.
  // While Maximised it keeps filling the screen: writes of left, top, width
  // and height are dropped.
  virtual WindowState State() const = 0;
  virtual void SetState(WindowState state) = 0;
  // Persistent redraw: while off, nothing of the window is drawn.
  virtual void SetAutoRedraw(bool on) = 0;
  virtual void Show() = 0;
  // Repaints now.
  virtual void Refresh() = 0;
  // Raises the unload event (EventSink::Form_Unload), which ends the program.
  virtual void Unload() = 0;
};

// The picture control, Image1.
class PictureControl {
 public:
  virtual ~PictureControl() = default;
  virtual void SetPicture(PicturePtr picture) = 0;
  virtual const PicturePtr& Picture() const = 0;
  // Stretch off: the control takes its picture's natural size at once.
  // Stretch on: the picture is scaled to the control's size.
  virtual void SetStretch(bool on) = 0;
  virtual bool Stretch() const = 0;
  virtual void SetVisible(bool on) = 0;
  virtual bool Visible() const = 0;
  // A read after a write returns what the control took, possibly adjusted.
  virtual float Left() const = 0;
  virtual float Top() const = 0;
  virtual float Width() const = 0;
  virtual float Height() const = 0;
  virtual void SetLeft(float twips) = 0;
  virtual void SetTop(float twips) = 0;
  virtual void SetWidth(float twips) = 0;
  virtual void SetHeight(float twips) = 0;
};

// The caption label, Label. It sizes itself to its text.
class Label {
 public:
  virtual ~Label() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual const std::string& Text() const = 0;
  virtual void SetTop(float twips) = 0;
  virtual float Top() const = 0;
  virtual void SetVisible(bool on) = 0;
  virtual bool Visible() const = 0;
};

// Receives the window's events; the toolkit calls it on the user-interface
// thread from its event loop.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Raised once, when the program starts.
  virtual void Form_Load() = 0;
  // Raised by Window::Unload; the unload goes ahead unless Cancel is set.
  virtual void Form_Unload(int16_t& Cancel) = 0;
  // intKeycode is a Windows virtual-key code.
  virtual void Form_KeyDown(int16_t intKeycode, int16_t intShift) = 0;
  // intButton: 1 left, 2 right, 4 middle, other buttons their own values.
  virtual void Form_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) = 0;
  virtual void Image1_MouseDown(int16_t intButton, int16_t intShift, float sngX, float sngY) = 0;
  // The one-shot timer set with Toolkit::StartTimer has run out.
  virtual void Timer() = 0;
  // Toolkit::Wake was called since the last Woken.
  virtual void Woken() {}
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  virtual Window& Form() = 0;
  virtual PictureControl& Image1() = 0;
  virtual Label& Caption() = 0;
  virtual void SetEventSink(EventSink* sink) = 0;

  // Screen size in twips and twips per pixel (vertical).
  virtual float ScreenWidth() const = 0;
  virtual float ScreenHeight() const = 0;
  virtual float TwipsPerPixelY() const = 0;

  // A modal box with the text and one OK button, titled with the program's
  // name; returns when it is closed.
  virtual void MessageBox(const std::string& text) = 0;

  // Regular files of a folder (the folder path ends in '/'), in the order the
  // system lists them, without folders or hidden files. FirstFile starts a
  // listing and returns its first name; NextFile returns the next. Both
  // return an empty text when there is no (further) name or the folder
  // cannot be read.
  virtual std::string FirstFile(const std::string& folder) = 0;
  virtual std::string NextFile() = 0;

  // The program's arguments joined by single blanks.
  virtual std::string CommandLine() const = 0;

  // Decodes a picture file; null when it cannot be read. Safe to call from
  // any thread.
  virtual PicturePtr LoadPicture(const DecodeRequest& request) = 0;

  // A new instance of the component registered under progId, or null.
  virtual std::unique_ptr<Component> CreateComponent(const std::string& progId) = 0;

  // The file's stamp, or nullopt when it cannot be looked at.
  virtual std::optional<FileStamp> Stamp(const std::string& path) const = 0;

  // Safe from any thread: raises EventSink::Woken soon on the user-interface
  // thread, from the event loop itself (never inside PumpEvents or a message
  // box); calls before it is raised count as one.
  virtual void Wake() = 0;

  // Unicode case mapping; bytes that are not valid UTF-8 stay as they are.
  virtual std::string LowerCase(std::string_view text) const = 0;

  // Lets pending paint events through so that what was drawn reaches the
  // screen; input events wait for the event loop.
  virtual void PumpEvents() = 0;

  // A monotonic clock in days.
  virtual double Now() const = 0;

  // One-shot timer in the event loop: EventSink::Timer runs once the given
  // seconds have passed. Starting it again replaces the pending one.
  virtual void StartTimer(double seconds) = 0;
  virtual void StopTimer() = 0;

  // Closes all files and ends the process at once with the given status.
  [[noreturn]] virtual void EndProgram(int status) = 0;
};

}  // namespace lumora::platform
