// Drives the real program from outside: its own Xvfb server, the program as a
// child process, and the screen read back and keys sent through Xlib/XTest.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using Display = struct _XDisplay;

namespace lumora::e2e {

using namespace std::chrono_literals;

// An Xvfb server on a free display, ended with the object.
class XvfbServer {
 public:
  explicit XvfbServer(int width = 1920, int height = 1080);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  const std::string& Name() const { return m_name; }

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

// The program started with arguments on a display; killed with the object.
class Program {
 public:
  Program(const std::string& display, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // The exit status once the process has ended within the time, else nullopt.
  // A death by signal gives 128 + the signal.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  bool Running();
  pid_t Pid() const { return m_pid; }
  // What it wrote to stdout and stderr.
  std::string Output() const;

 private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
  std::string m_outputPath;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
void PrintTo(const Rect& rect, std::ostream* out);

struct TopLevel {
  unsigned long id = 0;
  Rect rect;
  std::string title;
};

// 0xRRGGBB.
using Rgb = uint32_t;

// A client connection to the display.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // Mapped top-level windows, bottom to top.
  std::vector<TopLevel> TopLevels();
  // Waits until a mapped top-level window satisfies the predicate.
  std::optional<TopLevel> WaitForWindow(const std::function<bool(const TopLevel&)>& pred,
                                        std::chrono::milliseconds timeout = 10s);
  // Polls until pred() holds; false on time-out.
  static bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s);

  Rgb Pixel(int x, int y);
  // The pixels of a rectangle of the screen, row by row.
  std::vector<Rgb> Pixels(const Rect& rect);

  // Presses and releases a key given by its X keysym name ("Right", "KP_6", "F1", "x").
  void Key(const std::string& keysym);
  // Presses and releases a key given by its X key code, with Shift held if asked.
  void KeyByCode(unsigned code, bool shift = false);
  // Sets the keyboard's layouts ("fr", "us,ru") with setxkbmap.
  void SetLayout(const std::string& layouts);
  // Makes a group of a multi-group layout the active one (0 is the first).
  void LockGroup(unsigned group);
  // Presses and releases a mouse button over a screen position.
  void Click(int button, int x, int y);
  // Moves the pointer; with no window manager, keys go to the window under it.
  void PointAt(int x, int y);
  // Sets Num Lock on or off.
  void SetNumLock(bool on);
  void Sync();

 private:
  Display* m_display = nullptr;
};

// Whether two colours are within tolerance per channel.
bool Near(Rgb a, Rgb b, int tolerance = 24);

}  // namespace lumora::e2e
