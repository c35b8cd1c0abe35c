// A toolkit for unit tests: every position and size is kept exactly as set,
// the listing comes from a given list of names, pictures come from a script,
// message boxes are recorded, and the clock and timer move only when told.
// Decodes run on real threads, as the program's do; what they post waits
// until the test delivers it (Settle, DeliverPost), as the event loop would.
// Start raises the start's events in the real toolkit's order; until the
// window exists, a call that needs it throws std::logic_error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit.h"
#include "platform/worker_pool.h"

namespace lumora::platform::fake {

// Thrown by EndProgram, so a test sees where the program ended.
struct ProgramEnded {
  int status;
};

class FakePicture final : public Picture {
 public:
  FakePicture(int width, int height, std::string tag = {})
      : m_width(width), m_height(height), m_tag(std::move(tag)) {}
  int NaturalWidth() const override { return m_width; }
  int NaturalHeight() const override { return m_height; }
  std::size_t ByteSize() const override { return std::size_t(m_width) * m_height * 4; }
  // What the picture is, for assertions: the path, plus any turns.
  const std::string& Tag() const { return m_tag; }

 private:
  int m_width;
  int m_height;
  std::string m_tag;
};

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::function<void()> unload) : m_unload(std::move(unload)) {}
  float Left() const override { return m_left; }
  float Top() const override { return m_top; }
  float Width() const override { return m_width; }
  float Height() const override { return m_height; }
  // Dropped while maximised: the window keeps filling the screen.
  void SetLeft(float v) override { SetIfNormal(m_left, v); }
  void SetTop(float v) override { SetIfNormal(m_top, v); }
  void SetWidth(float v) override { SetIfNormal(m_width, v); }
  void SetHeight(float v) override { SetIfNormal(m_height, v); }
  void SetKeyPreview(bool on) override { keyPreview = on; }
  WindowState State() const override { return m_state; }
  void SetState(WindowState state) override;
  void SetAutoRedraw(bool on) override { autoRedraw = on; }
  void Show() override { shown = true; }
  void Refresh() override { ++refreshes; }
  void Unload() override { m_unload(); }

  // The size a maximised window takes.
  float maximisedWidth = 0;
  float maximisedHeight = 0;
  bool keyPreview = false;
  bool autoRedraw = true;
  bool shown = false;
  int refreshes = 0;

 private:
  void SetIfNormal(float& field, float v) {
    if (m_state == WindowState::Normal) field = v;
  }
  std::function<void()> m_unload;
  float m_left = 0, m_top = 0, m_width = 0, m_height = 0;
  WindowState m_state = WindowState::Normal;
  float m_normal[4] = {0, 0, 0, 0};
};

class FakePictureControl final : public PictureControl {
 public:
  explicit FakePictureControl(const float& twipsPerPixel) : m_tpp(twipsPerPixel) {}
  void SetPicture(PicturePtr picture) override;
  const PicturePtr& Picture() const override { return m_picture; }
  void SetStretch(bool on) override;
  bool Stretch() const override { return m_stretch; }
  void SetVisible(bool on) override { m_visible = on; }
  bool Visible() const override { return m_visible; }
  float Left() const override { return m_left; }
  float Top() const override { return m_top; }
  float Width() const override { return m_width; }
  float Height() const override { return m_height; }
  void SetLeft(float v) override { m_left = v; }
  void SetTop(float v) override { m_top = v; }
  void SetWidth(float v) override { m_width = v; }
  void SetHeight(float v) override { m_height = v; }

 private:
  void TakeNaturalSize();
  const float& m_tpp;
  PicturePtr m_picture;
  bool m_stretch = false;
  bool m_visible = true;
  float m_left = 0, m_top = 0, m_width = 0, m_height = 0;
};

class FakeLabel final : public Label {
 public:
  void SetText(const std::string& text) override { m_text = text; }
  const std::string& Text() const override { return m_text; }
  void SetTop(float v) override { m_top = v; }
  float Top() const override { return m_top; }
  void SetVisible(bool on) override { m_visible = on; }
  bool Visible() const override { return m_visible; }

 private:
  std::string m_text;
  float m_top = 0;
  bool m_visible = true;
};

// A scripted component: pictures by path, with an EXIF orientation text each.
class FakeComponent final : public Component {
 public:
  struct Entry {
    int width = 0, height = 0;
    std::optional<std::string> orientation;  // nullopt: the EXIF call fails
  };
  explicit FakeComponent(std::map<std::string, Entry> files) : m_files(std::move(files)) {}
  bool LoadBitmap(const std::string& path) override;
  std::optional<std::string> EXIFGetByID(int tagId) override;
  bool Rotate(int degrees) override;
  PicturePtr GetPicture() override;
  void SetDecodeBox(int w, int h) override { box = {w, h}; }
  void SetDecodeAhead(bool) override {}
  void SetCancelled(bool on) override { cancelled = on; }
  bool GaveUp() const override { return m_gaveUp; }

  std::vector<std::string> calls;  // "LoadBitmap path", "Rotate 90", ...
  std::pair<int, int> box{0, 0};
  std::atomic<bool> cancelled{false};

 private:
  std::map<std::string, Entry> m_files;
  bool m_gaveUp = false;
  std::optional<Entry> m_held;
  std::string m_heldTag;
};

class FakeToolkit final : public Toolkit {
 public:
  FakeToolkit();
  // Lets the decodes under way finish.
  ~FakeToolkit() override;

  Window& Form() override { return Windowed(window); }
  PictureControl& Image1() override { return Windowed(image); }
  Label& Caption() override { return Windowed(label); }
  void SetEventSink(EventSink* sink) override { m_sink = sink; }
  float ScreenWidth() const override { return windowOpen ? screenWidth : Ahead().width; }
  float ScreenHeight() const override { return windowOpen ? screenHeight : Ahead().height; }
  float TwipsPerPixelY() const override {
    return windowOpen ? twipsPerPixel : Ahead().twipsPerPixel;
  }
  void MessageBox(const std::string& text) override;
  std::string FirstFile(const std::string& folder) override;
  std::string NextFile() override;
  std::vector<std::string> RestOfFiles() override;
  std::string CommandLine() const override { return commandLine; }
  PicturePtr LoadPicture(const DecodeRequest& request) override;
  std::unique_ptr<Component> CreateComponent(const std::string& progId) override;
  int DecodeThreads() const override { return decodeThreads; }
  void RunDecode(std::function<void()> job) override;
  std::optional<FileStamp> Stamp(const std::string& path) const override;
  void Post(std::function<void()> task) override;
  std::string LowerCase(std::string_view text) const override;
  void PumpEvents() override { Windowed(pumps)++; }
  double Now() const override { return now; }
  void StartTimer(double seconds) override { Windowed(timer) = seconds; }
  void StopTimer() override { Windowed(timer).reset(); }
  [[noreturn]] void EndProgram(int status) override { throw ProgramEnded{status}; }

  // Sets the sink and raises Form_Initialize, then, with the window made,
  // Form_Load, as the program starts.
  void Start(EventSink& sink);
  // Moves the clock on by the given seconds and, when the timer has run out,
  // clears it and raises the sink's Timer event, as often as it runs out.
  void Advance(double seconds);
  EventSink* Sink() const { return m_sink; }
  // Held while a LoadPicture records itself in `loads`.
  std::mutex& loadsMutex() const { return m_loadMutex; }
  // How many decodes were handed to the decoding threads so far.
  int DecodesGiven() const {
    std::lock_guard lock(m_postMutex);
    return m_decodesGiven;
  }
  // Delivers what the decodes post until none is under way and nothing is
  // left to deliver, as the event loop does between inputs; false when that
  // takes longer than the given seconds.
  bool Settle(double timeoutSeconds = 10);
  // Waits up to the given seconds for one posted task and runs it; false
  // when none came.
  bool DeliverPost(double timeoutSeconds = 10);
  // Delivers what the decodes post, as it comes, until done() holds; false
  // when it does not within the given seconds. done() is looked at after each
  // task and at least every millisecond.
  bool DeliverUntil(const std::function<bool()>& done, double timeoutSeconds = 10);

  // Script. Pictures are keyed by full path; a path not in the map fails.
  int decodeThreads = 2;
  float screenWidth = 1920 * 15.0f;
  float screenHeight = 1080 * 15.0f;
  float twipsPerPixel = 15.0f;
  // The screen before the window exists; unset: the same as after, zeros:
  // the window system could not tell.
  struct ScreenTwips {
    float width, height, twipsPerPixel;
  };
  std::optional<ScreenTwips> screenAhead;
  std::string commandLine;
  std::map<std::string, std::vector<std::string>> folders;               // folder -> listing
  std::map<std::string, std::pair<int, int>> pictures;                   // path -> natural size
  std::optional<std::map<std::string, FakeComponent::Entry>> component;  // registered?
  // Runs at the start of every LoadPicture, on the caller's thread (a test
  // may hold a decode there).
  std::function<void(const DecodeRequest& request)> beforeLoad;
  // File stamps by path; a path not in the map has a stamp of zeros, one
  // mapped to nullopt cannot be looked at.
  std::map<std::string, std::optional<FileStamp>> stamps;
  // Runs while the message box is "open"; the box closes when it returns.
  std::function<void(const std::string&)> onMessageBox;

  // Record.
  FakeWindow window;
  FakePictureControl image{twipsPerPixel};
  FakeLabel label;
  std::vector<std::string> messageBoxes;
  std::vector<std::string> listedFolders;
  std::vector<DecodeRequest> loads;
  FakeComponent* createdComponent = nullptr;  // owned by the program
  int pumps = 0;
  bool windowOpen = true;  // false while Start raises Form_Initialize
  int decodesGivenBeforeWindow = 0;
  double now = 1000.0;          // days
  std::optional<double> timer;  // seconds left, while armed

 private:
  ScreenTwips Ahead() const {
    return screenAhead.value_or(ScreenTwips{screenWidth, screenHeight, twipsPerPixel});
  }
  template <typename T>
  T& Windowed(T& part) {
    RequireWindow();
    return part;
  }
  void RequireWindow() const;

  EventSink* m_sink = nullptr;
  std::vector<std::string> m_listing;
  std::size_t m_next = 0;
  mutable std::mutex m_loadMutex;
  mutable std::mutex m_postMutex;
  std::condition_variable m_postChanged;
  std::deque<std::function<void()>> m_posted;
  int m_decodesUnderWay = 0;
  int m_decodesGiven = 0;
  // Last: its threads end before what they use.
  std::unique_ptr<WorkerPool> m_pool;
};

}  // namespace lumora::platform::fake
