/*
 * Starts an X server and the program under test as child processes, then works the server as an
 * ordinary X client. XvfbServer comes first, since its Name() is the display that both Program and
 * XClient connect to. Keys and pointer moves are injected through XTest, and their effect is read
 * back from the root window's pixels and window list. Nothing signals that the program has
 * reacted, so callers poll through WaitUntil. Set-up failures throw, while time-outs come back as
 * false or nullopt.
 */
#include "tests/e2e/x11_session.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lumora::e2e {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// A negative pid addresses the whole process group, which takes the program's own children too.
// The second kill covers a child that has not yet reached setpgid. The guard matters because
// kill(-1) would signal every process the user may signal, and 0 the test's own group.
void KillGroup(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

}  // namespace

// With -displayfd the server picks a free display itself and writes its number and a newline to
// the pipe once it is ready. The constructor blocks on that line, so a client can connect as soon
// as it returns.
XvfbServer::XvfbServer(int width, int height) {
  int fds[2];
  if (::pipe(fds) != 0) Fail("pipe");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  m_pid = ::fork();
  if (m_pid == 0) {
    ::setpgid(0, 0);
    ::close(fds[0]);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0), ::dup2(devnull, 1), ::dup2(devnull, 2);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", "-nolisten", "unix", "-dpi", "96", "-br", "-noreset", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent has closed its write end by now, so if the child dies the read meets end of file
  // instead of blocking, and the number stays empty.
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  if (number.empty()) Fail("Xvfb did not start (is the xvfb package installed?)");
  m_name = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
}

// args[0] must be a path to the executable, since execv does not search PATH. Output goes to a
// temporary file, not a pipe, so the program cannot stall on a full pipe nobody reads.
Program::Program(const std::string& display, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  char path[] = "/tmp/lumora-e2e-out-XXXXXX";
  const int out = ::mkstemp(path);
  if (out < 0) Fail("mkstemp");
  m_outputPath = path;
  m_pid = ::fork();
  if (m_pid == 0) {
    ::setpgid(0, 0);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0), ::dup2(out, 1), ::dup2(out, 2);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    // Applied after the unsets above, so a test can still choose its own QT_QPA_PLATFORM.
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    // The pointers refer to the strings in args, which live until execv replaces the process; the
    // list must end in a null pointer.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
}

Program::~Program() {
  // A stored status means the child has been reaped and its pid may belong to another process, so
  // it must not be signalled.
  if (!m_status) {
    KillGroup(m_pid);
    ::waitpid(m_pid, nullptr, 0);
  }
  ::unlink(m_outputPath.c_str());
}

// A child can be reaped only once, so the status is kept in m_status and later calls return it at
// once. The child is checked before the clock, so even a zero time-out looks once. An end by
// SIGKILL (9) gives 137; a failed execv gives 127.
std::optional<int> Program::WaitForExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!m_status) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else if (std::chrono::steady_clock::now() > end)
      break;
    else
      std::this_thread::sleep_for(5ms);
  }
  return m_status;
}

bool Program::Running() { return !WaitForExit(0ms); }

// Reads the file afresh at each call, so it also works while the program runs, but text still in
// the program's own buffers is not there yet.
std::string Program::Output() const {
  std::ifstream in(m_outputPath);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

XClient::XClient(const std::string& display) {
  // Windows come and go while they are looked at: a request on one that has
  // just gone is not an error of the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  m_display = XOpenDisplay(display.c_str());
  if (!m_display) Fail("cannot open display " + display);
}

XClient::~XClient() {
  if (m_display) XCloseDisplay(m_display);
}

std::vector<TopLevel> XClient::TopLevels() {
  std::vector<TopLevel> result;
  Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) return result;
  const Atom netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
  for (unsigned int i = 0; i < count; ++i) {
    // A window destroyed since the query makes this call return 0 and is skipped, which relies on
    // the error handler set in the constructor: Xlib's default one ends the process.
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(m_display, children[i], &attrs) || attrs.map_state != IsViewable)
      continue;
    TopLevel top;
    top.id = children[i];
    top.rect = {attrs.x, attrs.y, attrs.width, attrs.height};
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so up to 4096 bytes are read. A missing property or one of
    // another type leaves the title empty, and the window is still listed.
    if (XGetWindowProperty(m_display, children[i], netWmName, 0, 1024, False, utf8, &type, &format,
                           &items, &after, &data) == Success &&
        data) {
      top.title.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    result.push_back(top);
  }
  if (children) XFree(children);
  return result;
}

std::optional<TopLevel> XClient::WaitForWindow(const std::function<bool(const TopLevel&)>& pred,
                                               std::chrono::milliseconds timeout) {
  std::optional<TopLevel> found;
  WaitUntil(
      [&] {
        // No break at a match: the list runs bottom to top, so the topmost matching window is
        // returned.
        for (const auto& top : TopLevels())
          if (pred(top)) found = top;
        return found.has_value();
      },
      timeout);
  return found;
}

// Tests pred before the clock, so it runs at least once even with a zero time-out. The wait can
// overrun by one sleep and the time pred itself takes.
bool XClient::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

Rgb XClient::Pixel(int x, int y) { return Pixels({x, y, 1, 1}).at(0); }

// The rectangle must lie within the screen, or XGetImage yields null and this throws. Pixel (x, y)
// of the rectangle lands at index y * width + x.
std::vector<Rgb> XClient::Pixels(const Rect& rect) {
  XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), rect.x, rect.y, rect.width,
                            rect.height, AllPlanes, ZPixmap);
  if (!image) Fail("XGetImage");
  std::vector<Rgb> pixels;
  pixels.reserve(std::size_t(rect.width) * rect.height);
  for (int y = 0; y < rect.height; ++y)
    for (int x = 0; x < rect.width; ++x) pixels.push_back(Rgb(XGetPixel(image, x, y) & 0xffffff));
  XDestroyImage(image);
  return pixels;
}

// Sends the bare key without modifiers, so "X" has the same effect as "x". The flush hands the
// events to the server but does not wait for the program to handle them.
void XClient::Key(const std::string& keysym) {
  const KeySym sym = XStringToKeysym(keysym.c_str());
  if (sym == NoSymbol) Fail("unknown keysym " + keysym);
  const KeyCode code = XKeysymToKeycode(m_display, sym);
  if (!code) Fail("no keycode for " + keysym);
  XTestFakeKeyEvent(m_display, code, True, CurrentTime);
  XTestFakeKeyEvent(m_display, code, False, CurrentTime);
  XFlush(m_display);
}

void XClient::KeyByCode(unsigned code, bool shift) {
  const KeyCode shiftCode = XKeysymToKeycode(m_display, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(m_display, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(m_display, code, True, CurrentTime);
  XTestFakeKeyEvent(m_display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(m_display, shiftCode, False, CurrentTime);
  XFlush(m_display);
}

void XClient::SetLayout(const std::string& layouts) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("setxkbmap", "setxkbmap", "-display", DisplayString(m_display), "-layout",
             layouts.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  // The order counts: status is decoded only once waitpid has filled it in. Waiting for setxkbmap
  // to finish also means later key lookups follow the layout change.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    Fail("setxkbmap " + layouts + " failed (is x11-xkb-utils installed?)");
}

void XClient::LockGroup(unsigned group) {
  XkbLockGroup(m_display, XkbUseCoreKbd, group);
  Sync();
}

void XClient::Click(int button, int x, int y) {
  // The pointer moves first, as the button events carry no position and act wherever it is; -1
  // means the screen it is already on.
  XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
  XTestFakeButtonEvent(m_display, unsigned(button), False, CurrentTime);
  XFlush(m_display);
}

void XClient::PointAt(int x, int y) {
  XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
  XFlush(m_display);
}

void XClient::SetNumLock(bool on) {
  XkbStateRec state;
  XkbGetState(m_display, XkbUseCoreKbd, &state);
  // Num Lock is bound to Mod2 in the default keymap.
  const bool isOn = (state.locked_mods & Mod2Mask) != 0;
  // The key toggles, so it is pressed only when the locked state differs from the one wanted.
  if (isOn != on) Key("Num_Lock");
  Sync();
}

void XClient::Sync() { XSync(m_display, False); }

void PrintTo(const Rect& r, std::ostream* out) {
  *out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// Compares blue, green and red in turn. With a tolerance of 24, 0xd02020 and 0xc03020 are near
// (differences 16, 16, 0), while 0xd02020 and 0xb02020 are not (red differs by 32).
bool Near(Rgb a, Rgb b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = int((a >> shift) & 0xff), cb = int((b >> shift) & 0xff);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

}  // namespace lumora::e2e
