// The helper's filter, put on a child of the test: what a decoder could try beyond decoding is
// refused, and what decoding needs still works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gflax/sandbox.h"

namespace gflax_test {
namespace {

// The lambdas capture nothing, so each converts to a plain function pointer. All run in turn in
// one child, and a descriptor that one opens stays open until that child exits.
struct Attempt {
  const char* what;
  bool (*succeeds)();  // the call made, and whether it did what it asks
  bool allowed;
};

// Kept readable through the filter, as the helper keeps its fonts.
constexpr char kKept[] = "/proc/self/exe";

const Attempt kAttempts[] = {
    {"read a kept file",
     [] {
       const int fd = open(kKept, O_RDONLY | O_CLOEXEC);
       char start[4] = {};
       // The first four bytes show that the descriptor really reads. The literal is in two parts
       // because E is a hex digit and would otherwise join the \x7f escape.
       return fd >= 0 && read(fd, start, 4) == 4 &&
              std::memcmp(start,
                          "\x7f"
                          "ELF",
                          4) == 0;
     },
     true},
    {"write a kept file", [] { return open(kKept, O_RDWR | O_CLOEXEC) >= 0; }, false},
    {"open a file", [] { return open("/etc/passwd", O_RDONLY | O_CLOEXEC) >= 0; }, false},
    {"openat a file", [] { return openat(AT_FDCWD, "/etc/passwd", O_RDONLY | O_CLOEXEC) >= 0; },
     false},
    {"create a file",
     [] { return open("/tmp/gflax-sandbox-test", O_CREAT | O_WRONLY | O_CLOEXEC, 0600) >= 0; },
     false},
    {"look at a file by its path",
     [] {
       struct stat st {};
       return stat("/etc/passwd", &st) == 0;
     },
     false},
    {"open a local socket", [] { return socket(AF_UNIX, SOCK_STREAM, 0) >= 0; }, false},
    {"open a network socket", [] { return socket(AF_INET, SOCK_STREAM, 0) >= 0; }, false},
    {"run a program",
     [] {
       char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
       execv("/bin/true", argv);
       return false;  // still here
     },
     false},
    {"start a process", [] { return fork() >= 0; }, false},
    {"signal another process", [] { return kill(getppid(), 0) == 0; }, false},
    {"start and join a thread",
     [] {
       bool ran = false;
       // The join comes before ran is read. A thread that cannot start makes std::thread throw,
       // which ends the child instead of returning false.
       std::thread([&] { ran = true; }).join();
       return ran;
     },
     true},
    {"allocate and map memory",
     [] {
       // 64 << 20 is 67,108,864 bytes, all written, so the memory has to be there and not just
       // reserved.
       std::vector<char> big(64 << 20, 'x');
       void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       return big.back() == 'x' && page != MAP_FAILED;
     },
     true},
    {"answer in a sealed memfd",
     [] {
       // Without MFD_ALLOW_SEALING the kernel refuses F_ADD_SEALS later.
       const int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
       // Two pages of 4096 bytes, with one byte written at the start of the second. Size and
       // contents come first, as F_SEAL_WRITE refuses each later write.
       return fd >= 0 && ftruncate(fd, 8192) == 0 && pwrite(fd, "x", 1, 4096) == 1 &&
              fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_WRITE) == 0;
     },
     true},
};

// The filter goes on a forked child, so the test process keeps its own rights. A gtest failure
// recorded in the child would not reach the parent, so names come back through a pipe and the exit
// status tells the rest: 2 for no filter, 3 for a failed report, 0 for a finished run.
TEST(GflaxSandbox, RefusesAllButDecoding) {
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    gflax::KeepReadable({kKept});
    if (!gflax::EnterSandbox()) _exit(2);
    // Each attempt that goes otherwise than the filter says, by name.
    for (const Attempt& attempt : kAttempts) {
      // Both directions count: a refused call that works and a needed one that fails each send
      // their name.
      if (attempt.succeeds() != attempt.allowed) {
        const std::string line = std::string(attempt.what) + "\n";
        if (write(report[1], line.data(), line.size()) < 0) _exit(3);
      }
    }
    // _exit skips the exit handlers and buffered output copied from the parent, and keeps the
    // child from running on into the remaining tests.
    _exit(0);
  }
  // While the parent holds a write end open, the read loop below would never see the end of the
  // pipe.
  close(report[1]);
  std::string wrong;
  char buffer[256];
  // Drained before waitpid, so a child cannot block on a full pipe while the parent waits for it.
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) wrong.append(buffer, got);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_NE(WEXITSTATUS(status), 2) << "the kernel refused the filter";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(wrong, "") << "went otherwise than the filter says";
  unlink("/tmp/gflax-sandbox-test");
}

}  // namespace
}  // namespace gflax_test
