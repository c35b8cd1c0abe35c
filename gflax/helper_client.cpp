// The module's side of the libvips helper: each component instance has a helper process of its
// own, started when a picture first needs it, and anything that goes wrong in it (a crash, an
// abort, a hang past the deadline, memory past its limit) fails that one picture; the next one
// goes to a fresh helper.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gflax/counted.h"
#include "gflax/helper_environment.h"
#include "gflax/helper_protocol.h"
#include "gflax/helper_socket.h"
#include "gflax/vips_backend.h"

extern char** environ;

namespace gflax {
namespace {

// Decodes under way in the helpers at once, from every instance: each helper is told, so that
// their decoders' threads together keep to one budget.
std::atomic<int> g_under_way{0};

using Clock = std::chrono::steady_clock;

// File name of the helper, looked for beside the module only.
constexpr char kHelperFile[] = "gflax-vips";
// How long one picture may take in the helper before it is killed: a small file that claims a
// huge picture costs at most this.
constexpr auto kDeadline = std::chrono::seconds(10);
// How long a helper may take to start libvips before it is given up.
constexpr auto kStartDeadline = std::chrono::seconds(20);
static_assert(PixelBuffer::kMappedAt == GFLAX_HELPER_PIXELS_AT);
// Under a sanitizer its own allocator serves the helper: glibc's, unused, would read its
// huge-page settings only once the filter is on, and be refused.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcAllocates = false;
#else
constexpr bool kGlibcAllocates = true;
#endif

// The folder of the file this code was loaded from, or empty when that is not an absolute path:
// the helper is never searched for anywhere else.
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] != '/') {
    return {};
  }
  std::string path(info.dli_fname);
  return path.substr(0, path.rfind('/') + 1);
}

// One helper process with its socket; killed and reaped with the object.
class Helper {
 public:
  // Started from path, without a shell; null when it cannot be.
  static std::unique_ptr<Helper> Start(const std::string& path);
  ~Helper() {
    close(m_socket);
    if (m_pid < 0) return;
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  int socket() const { return m_socket; }
  // Once its socket has closed: whether it ended by itself, rather than by a signal.
  bool EndedByItself() {
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped != m_pid) return false;
    m_pid = -1;  // reaped: nothing for the destructor to kill
    return WIFEXITED(status);
  }
  bool ready = false;  // its hello was read and holds this build's identity

 private:
  Helper(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}
  pid_t m_pid;
  int m_socket;
};

std::unique_ptr<Helper> Helper::Start(const std::string& path) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Its end of the socket as descriptor 3, and no other descriptor of the program.
  posix_spawn_file_actions_adddup2(&actions, ends[1], GFLAX_HELPER_SOCKET_FD);
  posix_spawn_file_actions_addclosefrom_np(&actions, GFLAX_HELPER_SOCKET_FD + 1);
  // Signals as a new program has them, whatever the program blocks or ignores.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(kHelperFile), nullptr};
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if constexpr (kGlibcAllocates) {
    environment = HelperEnvironment(environ);
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv,
                                envp.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  if (error != 0) {
    close(ends[0]);
    return nullptr;
  }
  return std::unique_ptr<Helper>(new Helper(pid, ends[0]));
}

// The ready helper that no instance holds (one an instance that ended left), for the next
// instance that needs one; otherwise each starts its own when a picture first needs it. None is
// kept started ahead: an idle helper holds 7 MiB of its own and 36 of libraries, and starts in
// about a tenth of a second, which a picture after a helper's death can wait.
class Spare {
 public:
  static Spare& Instance() {
    static Spare* spare = new Spare;  // never destroyed: its helper ends with the program
    return *spare;
  }
  // The spare, or one started now; null when no helper can be had.
  std::unique_ptr<Helper> Take() {
    std::lock_guard lock(m_mutex);
    if (!m_helper && !m_unavailable) StartLocked();
    return std::move(m_helper);
  }
  // A ready helper an instance no longer needs: the spare from now on, unless a ready one is
  // there already.
  void Return(std::unique_ptr<Helper> helper) {
    std::unique_ptr<Helper> dropped;  // ended once the lock is let go
    std::lock_guard lock(m_mutex);
    if (!m_unavailable && (!m_helper || !m_helper->ready)) {
      dropped = std::exchange(m_helper, std::move(helper));
    } else {
      dropped = std::move(helper);
    }
  }
  // A helper that cannot start or comes from another build: none will be tried again.
  void GiveUp() {
    std::lock_guard lock(m_mutex);
    m_unavailable = true;
    m_helper.reset();
  }

 private:
  void StartLocked() {
    const std::string folder = OwnFolder();
    m_helper = folder.empty() ? nullptr : Helper::Start(folder + kHelperFile);
    if (!m_helper) m_unavailable = true;
  }

  std::mutex m_mutex;
  std::unique_ptr<Helper> m_helper;
  bool m_unavailable = false;
};

enum class Waited { kReadable, kCancelled, kTimedOut };

class HelperClient final : public VipsBackend {
 public:
  HelperClient() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~HelperClient() override {
    if (m_wake >= 0) close(m_wake);
    if (m_helper && m_helper->ready && !m_abandoned) Spare::Instance().Return(std::move(m_helper));
  }

  Status Load(PictureFile& file, int box_width, int box_height, bool native, bool ahead,
              VipsPicture& picture) override;

  void SetCancelled(bool on) override {
    m_cancelled.store(on, std::memory_order_relaxed);
    if (on) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t wrote = write(m_wake, &one, sizeof one);
    } else {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(m_wake, &count, sizeof count);
    }
  }

 private:
  bool Cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
  Waited Wait(Clock::time_point deadline);
  // The helper ready for a request: kOk, or why there is none.
  Status Ready();
  // Drops the reply of a request given up on; a helper still busy with it is replaced.
  void SettleAbandoned();
  bool Send(std::uint64_t id, PictureFile& file, int box_width, int box_height, bool native,
            bool ahead);
  Status Receive(std::uint64_t id, VipsPicture& picture);

  std::unique_ptr<Helper> m_helper;
  std::atomic<bool> m_cancelled{false};
  int m_wake;  // readable while a cancel is waiting to be seen
  std::uint64_t m_last_id = 0;
  // Held while the last request, given up on before its reply came, may still be decoding: it
  // counts among the decodes under way until it is settled.
  std::optional<Counted> m_abandoned;
};

// Until the helper's socket is readable, the deadline passes or a cancel comes.
Waited HelperClient::Wait(Clock::time_point deadline) {
  for (;;) {
    if (Cancelled()) return Waited::kCancelled;
    const long long left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Waited::kTimedOut;
    pollfd fds[2] = {{m_helper->socket(), POLLIN, 0}, {m_wake, POLLIN, 0}};
    // Without its wake-up, a cancel is looked for every few milliseconds.
    const long long slice = m_wake >= 0 ? 60000 : 20;
    const int ready = poll(fds, m_wake >= 0 ? 2 : 1, int(std::min(left, slice)));
    if (ready < 0 && errno != EINTR) return Waited::kTimedOut;
    if (ready > 0 && fds[0].revents != 0) return Waited::kReadable;
    if (ready > 0 && fds[1].revents != 0 && !Cancelled()) {
      std::uint64_t count = 0;  // a cancel since taken back
      [[maybe_unused]] const ssize_t got = read(m_wake, &count, sizeof count);
    }
  }
}

Status HelperClient::Ready() {
  if (!m_helper) m_helper = Spare::Instance().Take();
  if (!m_helper) return Status::kUnknownFormat;
  if (m_helper->ready) return Status::kOk;
  switch (Wait(Clock::now() + kStartDeadline)) {
    case Waited::kCancelled:
      return Status::kCancelled;  // it goes on starting for the next picture
    case Waited::kTimedOut:
      m_helper.reset();
      return Status::kDecodeFailed;
    case Waited::kReadable:
      break;
  }
  gflax_helper_hello hello{};
  const ssize_t got = recv(m_helper->socket(), &hello, sizeof hello, MSG_TRUNC);
  const bool ours = got == ssize_t(sizeof hello) && hello.magic == GFLAX_HELPER_MAGIC &&
                    hello.size == sizeof hello &&
                    std::strncmp(hello.identity, GFLAX_BUILD_IDENTITY, sizeof hello.identity) == 0;
  if (!ours) {
    // Ended by itself before it was ready (libvips cannot start), or built by another build:
    // no helper will do. Killed from outside, it is only this one.
    const bool hopeless = got > 0 || m_helper->EndedByItself();
    m_helper.reset();
    if (!hopeless) return Status::kDecodeFailed;
    Spare::Instance().GiveUp();
    return Status::kUnknownFormat;
  }
  m_helper->ready = true;
  return Status::kOk;
}

void HelperClient::SettleAbandoned() {
  if (!m_abandoned) return;
  m_abandoned.reset();
  if (!m_helper) return;
  pollfd fd{m_helper->socket(), POLLIN, 0};
  gflax_helper_reply reply{};
  int memfd = -1;
  // The reply, if it came meanwhile, is that request's alone; otherwise the helper is still at
  // a picture nobody wants, and a fresh one is quicker.
  const bool answered = poll(&fd, 1, 0) == 1 &&
                        ReceiveWithFd(m_helper->socket(), &reply, sizeof reply, memfd, true) ==
                            ssize_t(sizeof reply) &&
                        reply.magic == GFLAX_HELPER_MAGIC && reply.id == m_last_id;
  if (memfd >= 0) close(memfd);
  if (!answered) m_helper.reset();
}

bool HelperClient::Send(std::uint64_t id, PictureFile& file, int box_width, int box_height,
                        bool native, bool ahead) {
  gflax_helper_request request{};
  request.magic = GFLAX_HELPER_MAGIC;
  request.size = sizeof request;
  request.id = id;
  request.file_size = file.size();
  request.box_width = box_width;
  request.box_height = box_height;
  request.native = native ? 1 : 0;
  request.sharing = g_under_way.load(std::memory_order_relaxed);
  request.ahead = ahead ? 1 : 0;
  return SendWithFd(m_helper->socket(), &request, sizeof request, file.fd());
}

// The fields of the reply's memfd, after its pixels.
bool ReadFields(int memfd, off_t at, std::uint32_t size, VipsPicture& picture) {
  std::string fields(size, '\0');
  if (size > 0 && pread(memfd, fields.data(), size, at) != ssize_t(size)) return false;
  for (std::size_t start = 0; start < fields.size();) {
    const std::size_t name_end = fields.find('\0', start);
    if (name_end == std::string::npos) return false;
    const std::size_t value_end = fields.find('\0', name_end + 1);
    if (value_end == std::string::npos) return false;
    picture.exif.emplace(fields.substr(start, name_end - start),
                         fields.substr(name_end + 1, value_end - name_end - 1));
    start = value_end + 1;
  }
  return true;
}

// A reply's picture, checked against everything the helper could get wrong.
Status TakePicture(const gflax_helper_reply& reply, int memfd, VipsPicture& picture) {
  const bool sane =
      reply.width > 0 && reply.height > 0 && reply.natural_width > 0 && reply.natural_height > 0 &&
      (reply.has_alpha == 0 || reply.has_alpha == 1) && reply.orientation >= 0 &&
      reply.orientation <= 8 && reply.exif_size <= GFLAX_HELPER_MAX_FIELDS &&
      static_cast<unsigned long long>(reply.width) * reply.height * 4 <= kMaxDecodedBytes;
  if (!sane || memfd < 0) return Status::kInternal;
  const std::size_t pixels = std::size_t(reply.width) * std::size_t(reply.height) * 4;
  // Sealed, so that the helper can neither shrink the pages under the program nor change them.
  struct stat memfd_stat {};
  const int seals = fcntl(memfd, F_GET_SEALS);
  if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE) ||
      fstat(memfd, &memfd_stat) != 0 ||
      static_cast<unsigned long long>(memfd_stat.st_size) <
          PixelBuffer::kMappedAt + pixels + reply.exif_size) {
    return Status::kInternal;
  }
  if (!ReadFields(memfd, off_t(PixelBuffer::kMappedAt + pixels), reply.exif_size, picture)) {
    return Status::kInternal;
  }
  picture.pixels = PixelBuffer::Map(memfd, reply.width, reply.height, false);
  if (!picture.pixels) return Status::kOutOfMemory;
  picture.has_alpha = reply.has_alpha != 0;
  picture.natural_width = reply.natural_width;
  picture.natural_height = reply.natural_height;
  if (reply.orientation != 0) picture.orientation = reply.orientation;
  return Status::kOk;
}

// Only the failures a decode can have; anything else from the helper is its fault.
Status DecodeStatus(int status) {
  switch (static_cast<Status>(status)) {
    case Status::kUnreadable:
    case Status::kUnknownFormat:
    case Status::kTooLarge:
    case Status::kDecodeFailed:
    case Status::kOutOfMemory:
      return static_cast<Status>(status);
    default:
      return Status::kInternal;
  }
}

Status HelperClient::Receive(std::uint64_t id, VipsPicture& picture) {
  const Clock::time_point deadline = Clock::now() + kDeadline;
  for (;;) {
    switch (Wait(deadline)) {
      case Waited::kCancelled:
        m_abandoned.emplace(g_under_way);
        return Status::kCancelled;
      case Waited::kTimedOut:
        m_helper.reset();
        return Status::kDecodeFailed;
      case Waited::kReadable:
        break;
    }
    gflax_helper_reply reply{};
    int memfd = -1;
    const ssize_t got = ReceiveWithFd(m_helper->socket(), &reply, sizeof reply, memfd, true);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    Status status = Status::kInternal;
    if (got == ssize_t(sizeof reply) && reply.magic == GFLAX_HELPER_MAGIC &&
        reply.size == sizeof reply && reply.id == id) {
      status = reply.status == int32_t(Status::kOk) ? TakePicture(reply, memfd, picture)
                                                    : DecodeStatus(reply.status);
    }
    if (memfd >= 0) close(memfd);
    if (status == Status::kInternal) {
      // Ended (it crashed, aborted or ran past a limit), or said what it must not: that picture
      // failed, and the helper is done.
      m_helper.reset();
      picture = VipsPicture();
      return Status::kDecodeFailed;
    }
    return status;
  }
}

Status HelperClient::Load(PictureFile& file, int box_width, int box_height, bool native, bool ahead,
                          VipsPicture& picture) {
  picture = VipsPicture();
  if (Cancelled()) return Status::kCancelled;
  const Counted under_way(g_under_way);
  SettleAbandoned();
  // A helper that died while it waited fails nothing: the picture goes to a fresh one.
  for (int attempt = 0;; ++attempt) {
    if (const Status ready = Ready(); ready != Status::kOk) return ready;
    if (Send(++m_last_id, file, box_width, box_height, native, ahead)) break;
    m_helper.reset();
    if (attempt > 0) return Status::kDecodeFailed;
  }
  return Receive(m_last_id, picture);
}

}  // namespace

std::unique_ptr<VipsBackend> VipsBackend::Make() { return std::make_unique<HelperClient>(); }

}  // namespace gflax
