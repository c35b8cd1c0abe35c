#include "platform/qt/directory_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace lumora::platform::qt {
namespace {

// Regular files and links that lead to one; dot files are hidden files.
bool IsListed(DIR* dir, const dirent& entry) {
  if (entry.d_name[0] == '.') return false;
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
  struct stat info {};
  return fstatat(dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::vector<std::string>> ReadNames(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir))
    if (IsListed(dir, *entry)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

}  // namespace

ReadAhead StartReadAhead(std::string folder) {
  ReadAhead ahead{std::move(folder), {}};
  // A large folder takes the kernel tens of milliseconds to list, as long as
  // the toolkit takes to start: the two go side by side.
  if (!ahead.folder.empty()) ahead.names = std::async(std::launch::async, ReadNames, ahead.folder);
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
