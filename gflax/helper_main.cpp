// The component's libvips helper: decodes the pictures the module sends it, one at a time, under
// a seccomp filter and limits of its own for each, and answers with the pixels in a sealed memfd.
// Whatever a decoder does to it, the module sees a picture that failed.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "gflax/file_bytes.h"
#include "gflax/helper_decode.h"
#include "gflax/helper_protocol.h"
#include "gflax/helper_socket.h"
#include "gflax/helper_warm_up.h"
#include "gflax/sandbox.h"
#include "gflax/vips_backend.h"
#include "gflax/vips_runtime.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GFLAX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GFLAX_SANITIZED 1
#endif
#endif

namespace gflax {
namespace {

constexpr int kSocket = GFLAX_HELPER_SOCKET_FD;
// The module kills a picture's decode at its deadline; should the module be gone, the helper
// ends itself a little later.
constexpr unsigned kAlarmSeconds = 15;
// Processor time one picture may take, all threads together.
constexpr rlim_t kCpuSeconds = 30;
// Address space one picture may take beyond what the helper held before it and the file's own
// bytes: the pixels (at most 256 MB), libvips' working memory, its threads' stacks and arenas.
constexpr rlim_t kPictureAddressSpace = rlim_t{1} << 30;
// Blocks from this size up are mapped on their own (with huge pages) and go back when freed;
// smaller ones stay in the heap for the next picture, which asks for blocks of the same sizes.
constexpr int kOwnMappingBytes = 4 << 20;
// Free heap kept between pictures, at most (a 12 MP HEIC or AVIF leaves about 36 MiB).
constexpr std::size_t kKeptHeapBytes = std::size_t{64} << 20;
// Idle longer than a slide show waits between two pictures (9 s at most), the helper gives the
// free heap back.
constexpr int kIdleMilliseconds = 10'000;

// The limits of one picture, from what the helper holds now. statm is /proc/self/statm, opened
// before the filter went on.
void LimitPicture(std::size_t file_size, int statm) {
  alarm(kAlarmSeconds);
  rusage usage{};
  rlimit limit{};
  if (getrusage(RUSAGE_SELF, &usage) == 0 && getrlimit(RLIMIT_CPU, &limit) == 0) {
    limit.rlim_cur = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1 + kCpuSeconds;
    setrlimit(RLIMIT_CPU, &limit);
  }
#ifndef GFLAX_SANITIZED  // the sanitizers' shadow memory takes terabytes of address space
  char text[64] = {};
  unsigned long pages = 0;
  if (statm >= 0 && pread(statm, text, sizeof text - 1, 0) > 0 &&
      std::sscanf(text, "%lu", &pages) == 1 && getrlimit(RLIMIT_AS, &limit) == 0) {
    limit.rlim_cur =
        rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + file_size + kPictureAddressSpace;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
    }
    setrlimit(RLIMIT_AS, &limit);
  }
#else
  (void)file_size, (void)statm;
#endif
}

bool WriteAll(int fd, const void* bytes, std::size_t size, off_t at) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t wrote = pwrite(fd, from, size, at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    from += wrote;
    at += wrote;
    size -= std::size_t(wrote);
  }
  return true;
}

// The memfd a decode writes its pixels into, mapped shared; -1 before the first.
class PixelMemfd {
 public:
  ~PixelMemfd() { Close(); }
  int fd() const { return m_fd; }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }
  PixelBuffer Allocate(int width, int height) {
    Close();  // a second attempt starts anew
    m_fd = memfd_create("gflax-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    const off_t size = off_t(PixelBuffer::kMappedAt) + off_t(width) * height * 4;
    if (m_fd < 0 || ftruncate(m_fd, size) != 0) return PixelBuffer();
    return PixelBuffer::Map(m_fd, width, height, true);
  }

 private:
  int m_fd = -1;
};

// The picture's fields after its pixels, and the memfd sealed against any change: whether all
// of it went. The pixels are unmapped here, as no writable mapping may remain under the seal.
bool Finish(VipsPicture& picture, int memfd, std::size_t& fields_size) {
  std::string fields;
  for (const auto& [name, value] : picture.exif) {
    fields.append(name).push_back('\0');
    fields.append(value).push_back('\0');
  }
  if (fields.size() > GFLAX_HELPER_MAX_FIELDS) fields.clear();
  const off_t pixels_end =
      off_t(PixelBuffer::kMappedAt) + off_t(picture.pixels.stride()) * picture.pixels.height();
  picture.pixels = PixelBuffer();
  if (ftruncate(memfd, pixels_end + off_t(fields.size())) != 0 ||
      !WriteAll(memfd, fields.data(), fields.size(), pixels_end) ||
      fcntl(memfd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return false;
  }
  fields_size = fields.size();
  return true;
}

void Answer(std::uint64_t id, Status status, VipsPicture& picture, int memfd) {
  gflax_helper_reply reply{};
  reply.magic = GFLAX_HELPER_MAGIC;
  reply.size = sizeof reply;
  reply.id = id;
  if (status == Status::kOk) {
    reply.width = picture.pixels.width();
    reply.height = picture.pixels.height();
    reply.has_alpha = picture.has_alpha ? 1 : 0;
    reply.natural_width = picture.natural_width;
    reply.natural_height = picture.natural_height;
    reply.orientation = picture.orientation.value_or(0);
    std::size_t fields_size = 0;
    if (memfd < 0 || !Finish(picture, memfd, fields_size)) status = Status::kOutOfMemory;
    reply.exif_size = uint32_t(fields_size);
  }
  reply.status = int32_t(status);
  if (!SendWithFd(kSocket, &reply, sizeof reply, status == Status::kOk ? memfd : -1)) {
    _exit(0);  // the module is gone
  }
}

// The next request and the file sent with it (-1 when none came); ends the helper when the
// module has gone or speaks another protocol.
int NextRequest(gflax_helper_request& request) {
  int file = -1;
  const ssize_t got = ReceiveWithFd(kSocket, &request, sizeof request, file, false);
  if (got != ssize_t(sizeof request) || request.magic != GFLAX_HELPER_MAGIC ||
      request.size != sizeof request) {
    _exit(got == 0 ? 0 : 1);
  }
  return file;
}

Status Decode(const gflax_helper_request& request, int file, PixelMemfd& memfd,
              VipsPicture& picture) {
  if (file < 0 || request.file_size == 0 || request.file_size > kMaxFileBytes ||
      request.box_width < 0 || request.box_height < 0) {
    return Status::kUnreadable;
  }
  try {
    ShareDecoderThreads(request.sharing, request.ahead != 0);
    return DecodeOtherFile(
        file, std::size_t(request.file_size), request.box_width, request.box_height,
        request.native != 0, picture,
        [&memfd](int width, int height) { return memfd.Allocate(width, height); });
  } catch (const std::bad_alloc&) {
    return Status::kOutOfMemory;
  }
}

void Serve(int statm) {
  for (;;) {
    gflax_helper_request request{};
    const int file = NextRequest(request);
    LimitPicture(std::size_t(request.file_size), statm);
    PixelMemfd memfd;
    VipsPicture picture;
    const Status status = Decode(request, file, memfd, picture);
    if (file >= 0) close(file);
    Answer(request.id, status, picture, memfd.fd());
    // A decode's smaller blocks are kept for the next: handed back and faulted in afresh, they
    // cost a slide show about a twentieth of its CPU. More than a bound goes back to the system.
    if (mallinfo2().fordblks > kKeptHeapBytes) malloc_trim(0);
    alarm(0);
    pollfd next{kSocket, POLLIN, 0};
    if (poll(&next, 1, kIdleMilliseconds) == 0) malloc_trim(0);
  }
}

}  // namespace
}  // namespace gflax

int main() {
  using namespace gflax;
  struct stat socket_stat {};
  if (fstat(kSocket, &socket_stat) != 0 || !S_ISSOCK(socket_stat.st_mode)) return 2;
  close_range(kSocket + 1, ~0U, 0);
  // A helper that dies leaves no core behind.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  prctl(PR_SET_DUMPABLE, 0);
  // libvips' threads would each get an arena of address space of their own.
  mallopt(M_ARENA_MAX, 2);
  // A fixed threshold, not one that rises to the largest block freed so far.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  // A free never shrinks the heap, so that it is kept for the next picture; glibc would also open
  // a file under /proc the first time a free shrinks a thread's heap, and the filter refuses that.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (!StartVips()) return 3;
  // fontconfig loaded first, so that the thread pango starts to load it ends at once.
  const std::vector<std::string> fonts = FontFiles();
  WarmUp();
  KeepReadable(fonts);
  if (!EnterSandbox()) return 4;
  gflax_helper_hello hello{};
  hello.magic = GFLAX_HELPER_MAGIC;
  hello.size = sizeof hello;
  std::strncpy(hello.identity, GFLAX_BUILD_IDENTITY, sizeof hello.identity - 1);
  if (!SendWithFd(kSocket, &hello, sizeof hello, -1)) return 0;
  Serve(statm);
}
