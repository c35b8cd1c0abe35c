#include "platform/qt/directory_listing.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "platform/qt/cores.h"

namespace lumora::platform::qt {
namespace {

// Regular files and links that lead to one; dot files are hidden files.
bool IsListed(int folder, const char* name, unsigned char type) {
  if (name[0] == '.') return false;
  if (type == DT_REG) return true;
  if (type != DT_UNKNOWN && type != DT_LNK) return false;
  struct stat info {};
  return fstatat(folder, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

bool IsListed(DIR* dir, const dirent& entry) {
  return IsListed(dirfd(dir), entry.d_name, entry.d_type);
}

std::optional<std::vector<std::string>> ReadNamesInTurn(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir))
    if (IsListed(dir, *entry)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

// At most this many parts of a folder are read side by side, one a core: eight parts read
// 100,000 names no sooner at start, where the slowest part sets the time.
constexpr int kMostStretches = 4;

// The end of an ext4 hashed folder's positions, and of its listing.
constexpr std::uint64_t kHashEnd = 0x7fffffffffffffffULL;

struct LinuxDirent {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// The names whose positions lie in [start, end) of an ext4 hashed folder, in listing order;
// nullopt when the folder does not list as such a folder must.
std::optional<std::vector<std::string>> ReadStretch(const std::string& folder, std::uint64_t start,
                                                    std::uint64_t end, std::size_t room) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  const int fd = dirfd(dir);
  std::vector<std::string> names;
  // Room reserved and never used costs no memory; growing costs a copy and fresh pages.
  names.reserve(room);
  std::vector<char> buffer(std::size_t{128} << 10);
  bool sound = lseek(fd, static_cast<off_t>(start), SEEK_SET) == static_cast<off_t>(start);
  // An entry's own position is where the one before it said the next begins.
  std::uint64_t position = start;
  for (bool done = !sound; !done;) {
    const long length = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (length <= 0) {
      sound = length == 0;
      break;
    }
    for (long at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const LinuxDirent*>(buffer.data() + at);
      at += entry->d_reclen;
      if (position >= end) {
        done = true;
        break;
      }
      const auto next = static_cast<std::uint64_t>(entry->d_off);
      // Hash order only rises: anything else is not the listing this reading relies on.
      if (next < position) {
        sound = false;
        done = true;
        break;
      }
      if (IsListed(fd, entry->d_name, entry->d_type)) names.emplace_back(entry->d_name);
      position = next;
    }
  }
  closedir(dir);
  if (!sound) return std::nullopt;
  return names;
}

}  // namespace

std::int64_t FolderSize(const std::string& folder) {
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 ? info.st_size : 0;
}

bool ListsInStretches(const std::string& folder, std::int64_t minimumSize) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct statfs system {};
  struct stat info {};
  int flags = 0;
  // ext4 lists a hash-indexed folder in the order of its names' hashes, and a position in the
  // listing is a hash: parts of the hash range can be read side by side.
  const bool hashed = fstatfs(fd, &system) == 0 && system.f_type == EXT4_SUPER_MAGIC &&
                      fstat(fd, &info) == 0 && info.st_size >= minimumSize &&
                      ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL) != 0;
  close(fd);
  return hashed;
}

std::optional<std::vector<std::string>> ReadNames(const std::string& folder,
                                                  std::int64_t minimumSize,
                                                  const std::function<void()>& started) {
  const auto stretches = static_cast<unsigned>(std::min(kMostStretches, UsableCores()));
  if (stretches < 2 || !ListsInStretches(folder, minimumSize)) {
    if (started) started();
    return ReadNamesInTurn(folder);
  }
  std::vector<std::optional<std::vector<std::string>>> parts(stretches);
  const auto bound = [stretches](unsigned i) {
    return i == stretches ? kHashEnd : kHashEnd / stretches * i;
  };
  // An ext4 entry takes at least 16 bytes: room for every name of the folder, and the first part
  // takes the others in without moving.
  const auto room = static_cast<std::size_t>(FolderSize(folder) / 16);
  // A part that runs out of memory reads as a failed one: the folder is then read in turn.
  const auto read = [&](unsigned i) {
    try {
      parts[i] = ReadStretch(folder, bound(i), bound(i + 1), i == 0 ? room : room / stretches);
    } catch (const std::bad_alloc&) {
      parts[i].reset();
    }
  };
  {
    std::vector<std::jthread> readers;
    unsigned made = 1;
    try {
      for (; made < stretches; ++made) readers.emplace_back(read, made);
    } catch (const std::system_error&) {
      // No more threads to be had: the parts left are read here.
    }
    if (started) started();
    read(0);
    for (unsigned i = made; i < stretches; ++i) read(i);
  }
  for (const auto& part : parts)
    if (!part) return ReadNamesInTurn(folder);
  std::vector<std::string> names = std::move(*parts[0]);
  for (unsigned i = 1; i < stretches; ++i)
    names.insert(names.end(), std::make_move_iterator(parts[i]->begin()),
                 std::make_move_iterator(parts[i]->end()));
  return names;
}

ReadAhead StartReadAhead(std::string folder) {
  ReadAhead ahead{std::move(folder), {}};
  if (ahead.folder.empty()) return ahead;
  // A large folder takes the kernel tens of milliseconds to list, longer than Qt takes to load
  // and start: the two go side by side.
  std::promise<void> started;
  std::future<void> running = started.get_future();
  ahead.names = std::async(
      std::launch::async, [folder = ahead.folder, started = std::move(started)]() mutable {
        // Gone with this call, so that a reading that fails before telling still lets the wait end.
        std::promise<void> told = std::move(started);
        return ReadNames(folder, kStretchedFolderSize, [&told] { told.set_value(); });
      });
  // While the dynamic loader maps a library no thread can start (glibc holds its TLS lock), and
  // the program's module is loaded next: every reading thread is made before.
  running.wait();
  return ahead;
}

DirectoryListing::~DirectoryListing() { Close(); }

void DirectoryListing::Close() {
  if (m_dir != nullptr) closedir(m_dir);
  m_dir = nullptr;
  m_names.clear();
  m_next = 0;
}

std::string DirectoryListing::First(const std::string& folder) {
  Close();
  if (folder.empty()) return {};
  if (m_ahead.names.valid() && folder == m_ahead.folder) {
    std::optional<std::vector<std::string>> names = m_ahead.names.get();
    if (!names) return {};
    m_names = std::move(*names);
    return Next();
  }
  m_dir = opendir(folder.c_str());
  return Next();
}

std::vector<std::string> DirectoryListing::Rest() {
  // Names read ahead are handed over as they lie; only those already served are taken out.
  std::vector<std::string> rest = std::move(m_names);
  rest.erase(rest.begin(), rest.begin() + std::ptrdiff_t(std::min(m_next, rest.size())));
  m_names.clear();
  m_next = 0;
  while (m_dir != nullptr) {
    std::string name = Next();
    if (name.empty()) break;
    rest.push_back(std::move(name));
  }
  Close();
  return rest;
}

std::string DirectoryListing::Next() {
  if (m_next < m_names.size()) return std::move(m_names[m_next++]);
  if (m_dir == nullptr) return {};
  while (const dirent* entry = readdir(m_dir)) {
    if (IsListed(m_dir, *entry)) return entry->d_name;
  }
  Close();
  return {};
}

}  // namespace lumora::platform::qt
