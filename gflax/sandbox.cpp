#include "gflax/sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/prctl.h>
#include <sched.h>
#include <seccomp.h>
#include <unistd.h>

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
    // signals and the end
    SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
    SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group),
};
// clang-format on

// Refused outright, so that a library that tries learns it may not: files, sockets, programs,
// other processes.
// clang-format off
constexpr int kRefused[] = {
    SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(creat),
    SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
    SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork),
    SCMP_SYS(kill), SCMP_SYS(ptrace), SCMP_SYS(process_vm_writev),
};
// clang-format on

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

bool EnterSandbox() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(ENOSYS));
  if (filter == nullptr) return false;
  // Every thread libvips and its libraries started at their initialisation, not only this one.
  bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0 && Rules(filter) &&
            seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

}  // namespace gflax
