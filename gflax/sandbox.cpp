#include "gflax/sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/prctl.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace gflax {
namespace {

// What decoding needs: memory, threads and their synchronisation, time, and reading and
// writing the descriptors the helper already has (its socket, the file sent to it, the memfd
// it answers with).
// clang-format off
constexpr int kAllowed[] = {
    // descriptors it holds
    SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(pread64), SCMP_SYS(pwrite64), SCMP_SYS(readv),
    SCMP_SYS(writev), SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(fcntl),
    SCMP_SYS(ftruncate), SCMP_SYS(memfd_create), SCMP_SYS(recvmsg), SCMP_SYS(sendmsg),
    SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(eventfd2), SCMP_SYS(pipe2),
    // memory
    SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect), SCMP_SYS(madvise),
    SCMP_SYS(brk),
    // threads
    SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity), SCMP_SYS(getpid), SCMP_SYS(gettid),
    // time, identity, limits
    SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(times),
    SCMP_SYS(alarm), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
    SCMP_SYS(getrusage), SCMP_SYS(getrlimit), SCMP_SYS(setrlimit), SCMP_SYS(getrandom),
    SCMP_SYS(sysinfo), SCMP_SYS(uname),
    // whether a file may be read, which cairo asks of the fonts it holds open already
    SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
    // signals and the end
    SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
    SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group),
};
// clang-format on

// Refused outright, so that a library that tries learns it may not: files (open and openat are
// trapped, below), sockets, programs, other processes.
// clang-format off
constexpr int kRefused[] = {
    SCMP_SYS(openat2), SCMP_SYS(creat),
    SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
    SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork),
    SCMP_SYS(kill), SCMP_SYS(ptrace), SCMP_SYS(process_vm_writev),
};
// clang-format on

// The files KeepReadable opened, by path; never changed once the filter is on.
struct Kept {
  std::string path;
  int fd;
};
std::vector<Kept>* g_kept = nullptr;

// An open of path with flags, as the filter's trap sees it: a new descriptor of the kept file,
// or minus the error. Called in a signal handler: no allocation.
long OpenKept(const char* path, long flags) {
  if (g_kept == nullptr || path == nullptr || path[0] != '/') return -EACCES;
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_TMPFILE)) != 0) {
    return -EACCES;
  }
  const auto found = std::lower_bound(g_kept->begin(), g_kept->end(), path,
                                      [](const Kept& kept, const char* wanted) {
                                        return std::strcmp(kept.path.c_str(), wanted) < 0;
                                      });
  if (found == g_kept->end() || std::strcmp(found->path.c_str(), path) != 0) return -EACCES;
  const int fd = fcntl(found->fd, (flags & O_CLOEXEC) != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
  if (fd < 0) return -errno;
  // The copy shares the file's offset: readers that map the file, as font loaders do, find it
  // whole; one that reads starts at the beginning.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// open() and openat() trapped by the filter: answered in place of the kernel.
void Trapped(int, siginfo_t* info, void* context) {
  const int saved = errno;
  long result = -EACCES;
#if defined(__x86_64__)
  greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  if (info->si_syscall == __NR_openat) {
    result = OpenKept(reinterpret_cast<const char*>(registers[REG_RSI]), registers[REG_RDX]);
  } else if (info->si_syscall == __NR_open) {
    result = OpenKept(reinterpret_cast<const char*>(registers[REG_RDI]), registers[REG_RSI]);
  }
  registers[REG_RAX] = result;
#else
  (void)info, (void)context, (void)result;
#endif
  errno = saved;
}

// Where the trap knows the registers of the call; elsewhere every open is refused.
#if defined(__x86_64__)
constexpr uint32_t kOpen = SCMP_ACT_TRAP;
#else
constexpr uint32_t kOpen = SCMP_ACT_ERRNO(EACCES);
#endif

bool Add(scmp_filter_ctx filter, uint32_t action, int call,
         std::initializer_list<scmp_arg_cmp> conditions = {}) {
  return seccomp_rule_add_array(filter, action, call, static_cast<unsigned>(conditions.size()),
                                conditions.begin()) == 0;
}

bool Rules(scmp_filter_ctx filter) {
  for (const int call : kAllowed) {
    if (!Add(filter, SCMP_ACT_ALLOW, call)) return false;
  }
  for (const int call : kRefused) {
    if (!Add(filter, SCMP_ACT_ERRNO(EACCES), call)) return false;
  }
  for (const int call : {SCMP_SYS(open), SCMP_SYS(openat)}) {
    if (!Add(filter, kOpen, call)) return false;
  }
  const auto pid = static_cast<scmp_datum_t>(getpid());
  // fstat() as glibc makes it: on a descriptor, never on a path.
  return Add(filter, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat),
             {SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)}) &&
         // Threads, never processes. clone3 hides its flags in memory: as an unknown call it
         // sends glibc back to clone.
         Add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone),
             {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)}) &&
         // Signals to its own threads only: abort() and the like.
         Add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, pid)}) &&
         // Limits of its own only.
         Add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0)}) &&
         // Thread names, as GLib sets them.
         Add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)});
}

}  // namespace

void KeepReadable(const std::vector<std::string>& paths) {
  auto* kept = new std::vector<Kept>;
  for (const std::string& path : paths) {
    if (path.empty() || path[0] != '/') continue;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) kept->push_back({path, fd});
  }
  std::sort(kept->begin(), kept->end(),
            [](const Kept& a, const Kept& b) { return a.path < b.path; });
  delete g_kept;
  g_kept = kept;
}

bool EnterSandbox() {
  // The trap's answer is given here, in the thread that made the call.
  struct sigaction trap {};
  trap.sa_sigaction = Trapped;
  trap.sa_flags = SA_SIGINFO;
  sigemptyset(&trap.sa_mask);
  if (sigaction(SIGSYS, &trap, nullptr) != 0) return false;
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(ENOSYS));
  if (filter == nullptr) return false;
  // Every thread libvips and its libraries started at their initialisation, not only this one.
  bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0 && Rules(filter) &&
            seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

}  // namespace gflax
