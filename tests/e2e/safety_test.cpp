// What the program must not do: fetch what a picture refers to, read files a
// picture names, or load a module planted where it is started.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "tests/e2e/robust_support.h"
#include "tests/e2e/viewer_fixture.h"

namespace lumora::e2e {
namespace {

constexpr Rgb kGrey = 0x808080;

class SafetyTest : public ViewerTest {
 protected:
  // Starts program on the picture folder from the folder startedIn, with a planted module's
  // marker file named.
  void StartIn(const TempFolder& startedIn, const std::string& program, const std::string& marker) {
    m_program = std::make_unique<Program>(
        s_server->Name(),
        std::vector<std::string>{"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" \"$3\"", "sh",
                                 startedIn.Path().string(), program, m_folder.Path().string()},
        std::map<std::string, std::string>{{"LUMORA_PLANTED_MARKER", marker}});
  }
};

// A loopback listener on a free port; Accepted() tells whether anyone came.
class Listener {
 public:
  Listener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_fd, 8) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    m_port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(m_fd); }
  int Port() const { return m_port; }
  bool Accepted() {
    const int client = ::accept(m_fd, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

bool ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A grey drawing with pictures over all of it, each from somewhere else.
std::string ReferringSvg(const std::vector<std::string>& hrefs) {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"300\" height=\"200\"><rect width=\"300\" height=\"200\" fill=\"#808080\"/>";
  for (const auto& href : hrefs)
    svg += "<image x=\"0\" y=\"0\" width=\"300\" height=\"200\" href=\"" + href +
           "\" xlink:href=\"" + href + "\"/>";
  return svg + "</svg>";
}

// The component draws the grey alone, under either name; the toolkit's loader shows no drawing
// (black), and lists only the one under a JPEG name.
TEST_F(SafetyTest, DrawingsAreShownWithoutWhatTheyReferTo) {
  const TempFolder elsewhere;
  const std::string green = elsewhere / "green.png";
  WriteSolidPicture(green, 300, 200, kGreen);
  std::filesystem::create_directory(m_folder.Path() / "sub");
  WriteSolidPicture(m_folder / "sub/green.png", 300, 200, kGreen);
  Listener listener;
  const std::string remote = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/x.png";
  const std::string svg = ReferringSvg({green, "file://" + green, "sub/green.png", remote});
  // By its name for the component; under a JPEG name for the toolkit's
  // loader, which goes by the content.
  WriteText(m_folder / "drawing.svg", svg);
  WriteText(m_folder / "drawing-named.jpg", svg);
  for (const auto component : {Component::AsBuilt, Component::None}) {
    const bool with = component == Component::AsBuilt;
    SCOPED_TRACE(with ? "with the component" : "without the component");
    StartProgram({m_folder.Path().string()}, {}, component);
    const auto window = MainWindow();
    ASSERT_TRUE(window) << m_program->Output();
    std::vector<bool> caption;
    for (int press = 0; press < (with ? 2 : 1); ++press) {
      SCOPED_TRACE(press == 0 ? "drawing-named.jpg" : "drawing.svg");
      if (press > 0) Press("Right");
      const auto shown = NextCaption(*window, caption);
      ASSERT_TRUE(shown) << m_program->Output();
      caption = *shown;
      EXPECT_TRUE(Presented(*window, with ? kGrey : kBlack)) << std::hex << Centre(*window);
    }
    Press("x");
    EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
  }
  EXPECT_FALSE(listener.Accepted()) << "the remote picture was fetched";
  // The listener did listen: a real connection is seen.
  ASSERT_TRUE(ConnectTo(listener.Port()));
  EXPECT_TRUE(XClient::WaitUntil([&] { return listener.Accepted(); }, 2s));
}

// A module under the component's name in the picture folder and in the
// folder the program is started from is never loaded: the program alone
// lists only the four extensions and the module leaves no marker.
TEST_F(SafetyTest, PlantedModuleIsNotLoaded) {
  const TempFolder startedIn;
  for (const auto& folder : {m_folder.Path(), startedIn.Path()})
    std::filesystem::copy_file(LUMORA_PLANTED_MODULE, folder / "GflAx.GflAx.so");
  WriteSolidPicture(m_folder / "a.jpg", 300, 200, kRed);
  WriteSolidPicture(m_folder / "b.png", 300, 200, kGreen);
  WriteSolidPicture(m_folder / "c.bmp", 300, 200, kBlue);
  const std::string marker = startedIn / "loaded";
  // The marker really is left by a module that is loaded.
  ::setenv("LUMORA_PLANTED_MARKER", marker.c_str(), 1);
  void* loaded = ::dlopen(LUMORA_PLANTED_MODULE, RTLD_NOW | RTLD_LOCAL);
  ::unsetenv("LUMORA_PLANTED_MARKER");
  ASSERT_TRUE(loaded) << ::dlerror();
  ::dlclose(loaded);
  ASSERT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
  StartIn(startedIn, ProgramWithoutComponent(), marker);
  const auto window = MainWindow();
  ASSERT_TRUE(window && Shows(*window, kRed)) << m_program->Output();
  Press("Right");
  EXPECT_TRUE(Shows(*window, kBlue));
  Press("Right");
  EXPECT_TRUE(Shows(*window, kRed));
  EXPECT_FALSE(std::filesystem::exists(marker));
  Press("x");
  EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
}

// The executable loads the rest of the program from its own folders only. A copy of it alone,
// with a stranger's module under the program module's name in the picture folder and in the
// folder it is started from, loads neither: it ends at once with status 1 and says what is
// missing.
TEST_F(SafetyTest, ProgramModuleIsLookedForBesideTheProgramOnly) {
  const TempFolder startedIn;
  for (const auto& folder : {m_folder.Path(), startedIn.Path()})
    std::filesystem::copy_file(LUMORA_PLANTED_MODULE, folder / "lumora-program.so");
  WriteSolidPicture(m_folder / "a.jpg", 300, 200, kRed);
  const TempFolder alone;
  const std::string marker = startedIn / "loaded";
  StartIn(startedIn, CopyOfProgram(alone, {}), marker);
  EXPECT_EQ(m_program->WaitForExit(10s), 1) << m_program->Output();
  EXPECT_NE(m_program->Output().find("lumora: cannot load lumora-program.so: "), std::string::npos)
      << m_program->Output();
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The component's helper is run from beside the component only. Where it is missing, one
// planted under its name in the picture folder, the folder the program is started from or the
// search path is not run: the WebP fails (black), the JPEG still shows, and no marker is left.
TEST_F(SafetyTest, PlantedHelperIsNotRun) {
  if (!std::filesystem::exists(std::filesystem::path(LUMORA_PROGRAM).parent_path() /
                               "GflAx.GflAx.so"))
    GTEST_SKIP() << "the decoding component is not built";
  const TempFolder startedIn;
  const std::string marker = startedIn / "ran";
  for (const auto& folder : {m_folder.Path(), startedIn.Path()}) {
    WriteText(folder / "gflax-vips", "#!/bin/sh\ntouch \"$LUMORA_PLANTED_MARKER\"\n");
    std::filesystem::permissions(folder / "gflax-vips", std::filesystem::perms::owner_all);
  }
  WriteSolidPicture(m_folder / "a.jpg", 300, 200, kRed);
  std::filesystem::copy_file(FixturePath("green-64x48.webp"), m_folder / "b.webp");
  const char* path = std::getenv("PATH");
  m_program = std::make_unique<Program>(
      s_server->Name(),
      std::vector<std::string>{"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" \"$3\"", "sh",
                               startedIn.Path().string(), ProgramWithoutHelper(),
                               m_folder.Path().string()},
      std::map<std::string, std::string>{
          {"LUMORA_PLANTED_MARKER", marker},
          {"PATH", startedIn.Path().string() + ":" + (path ? path : "/usr/bin:/bin")}});
  const auto window = MainWindow();
  ASSERT_TRUE(window && Shows(*window, kRed)) << m_program->Output();
  // b.webp, then the planted file itself, listed like any file and read as a picture: black.
  for (int i = 0; i < 2; ++i) {
    Press("Right");
    EXPECT_TRUE(Shows(*window, kBlack)) << i;
  }
  Press("Right");
  EXPECT_TRUE(Shows(*window, kRed));
  EXPECT_FALSE(std::filesystem::exists(marker));
  Press("x");
  EXPECT_EQ(m_program->WaitForExit(5s), 0) << m_program->Output();
}

// Every call that could write a file, run a program or reach the network,
// traced while the program shows pictures through both decoders.
TEST_F(SafetyTest, WritesNothingRunsNothingFetchesNothing) {
  const std::string strace = "/usr/bin/strace";
  if (!std::filesystem::exists(strace)) GTEST_SKIP() << "strace is not installed";
  WriteThreePictures();
  std::filesystem::copy_file(FixturePath("green-64x48.webp"), m_folder / "4.webp");
  // A desktop session's runtime folder; without one Qt makes itself one.
  const TempFolder runtime;
  std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
  const std::string trace = runtime / "trace";
  // No session bus, as on a bare X server: nothing may start one.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Fonts installed since the font caches were last brought up to date make any program that
  // uses fontconfig write them anew; a desktop's are kept current by the font packages.
  if (std::filesystem::exists("/usr/bin/fc-cache")) {
    ASSERT_EQ(std::system("/usr/bin/fc-cache"), 0);
  }
  // The program, with strace in front of it.
  std::vector<std::string> argv{strace,
                                "-f",
                                "-qq",
                                "-e",
                                "trace=execve,execveat,fork,vfork,clone,clone3,seccomp,connect,"
                                "socket,openat,creat,mkdir,mkdirat,unlink,unlinkat,rename,"
                                "renameat,renameat2,truncate,link,symlink",
                                "-o",
                                trace,
                                LUMORA_PROGRAM,
                                m_folder.Path().string()};
  m_program = std::make_unique<Program>(
      s_server->Name(), argv,
      std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime.Path().string()}});
  const auto window = MainWindow();
  ASSERT_TRUE(window && Shows(*window, kRed, 20s)) << m_program->Output();
  for (const Rgb colour : {kGreen, kBlue, kGreen, kRed}) {
    Press("Right");
    EXPECT_TRUE(Shows(*window, colour, 10s));
  }
  Press("x");
  ASSERT_EQ(m_program->WaitForExit(10s), 0) << m_program->Output();
  std::ifstream in(trace);
  std::string line;
  int programs = 0;
  const std::string helper =
      (std::filesystem::path(LUMORA_PROGRAM).parent_path() / "gflax-vips").string();
  // Which process each traced thread belongs to, and the helpers once their filter is on.
  std::map<long, long> processOf;
  std::set<long> helpers, filtered;
  const auto process = [&](long tid) {
    const auto found = processOf.find(tid);
    return found == processOf.end() ? tid : found->second;
  };
  // A call that another thread's interrupted is written in two parts: joined again.
  std::map<long, std::string> unfinished;
  while (std::getline(in, line)) {
    const long tid = std::stol(line);
    if (line.ends_with(" <unfinished ...>")) {
      unfinished[tid] = line.substr(0, line.size() - 17);
      continue;
    }
    if (const auto resumed = line.find(" resumed>"); resumed != std::string::npos) {
      line = unfinished[tid] + line.substr(resumed + 9);
      unfinished.erase(tid);
    }
    const long pid = process(tid);
    const auto result = line.rfind(" = ");
    const bool failed = result != std::string::npos && line.compare(result, 5, " = -1") == 0;
    if ((line.find("clone(") != std::string::npos || line.find("clone3(") != std::string::npos) &&
        result != std::string::npos && !failed) {
      // Threads share their process; the processes started are the helpers to come.
      const long child = std::stol(line.substr(result + 3));
      processOf[child] = line.find("CLONE_THREAD") != std::string::npos ? pid : child;
    }
    if (line.find("execve(") != std::string::npos && !failed) {
      if (line.find("execve(\"" + helper + "\"") != std::string::npos) {
        helpers.insert(pid);
      } else if (++programs > 1) {
        ADD_FAILURE() << line;
      }
    }
    if (helpers.count(pid) && line.find("seccomp(SECCOMP_SET_MODE_FILTER") != std::string::npos &&
        line.find("{len=") != std::string::npos && !failed)
      filtered.insert(pid);
    // Under its filter the helper opens nothing, connects nowhere and runs nothing.
    if (filtered.count(pid) && !failed && result != std::string::npos &&
        (line.find("openat") != std::string::npos || line.find("socket") != std::string::npos ||
         line.find("connect") != std::string::npos || line.find("execve") != std::string::npos))
      ADD_FAILURE() << "in the filtered helper: " << line;
    // Beyond trying to run something, only a call that succeeded did anything.
    if (failed) continue;
    for (const char* call : {"execveat(", "vfork(", "creat(", "mkdir", "unlink", "rename",
                             "truncate(", "link(", "symlink("})
      if (line.find(call) != std::string::npos) ADD_FAILURE() << line;
    if (line.find("connect(") != std::string::npos && line.find("AF_UNIX") == std::string::npos)
      ADD_FAILURE() << "not a local socket: " << line;
    const bool writes = line.find("O_WRONLY") != std::string::npos ||
                        line.find("O_RDWR") != std::string::npos ||
                        line.find("O_CREAT") != std::string::npos;
    if (line.find("openat(") != std::string::npos && writes &&
        line.find("\"/dev/null\"") == std::string::npos)
      ADD_FAILURE() << "opened for writing: " << line;
  }
  // The WebP went to a helper, which decoded it under its filter.
  EXPECT_FALSE(helpers.empty());
  EXPECT_EQ(filtered, helpers);
  EXPECT_EQ(programs, 1);
}

}  // namespace
}  // namespace lumora::e2e
