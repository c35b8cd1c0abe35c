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

}  // namespace

DirectoryListing::~DirectoryListing() { Close(); }

void DirectoryListing::Close() {
  if (m_dir != nullptr) closedir(m_dir);
  m_dir = nullptr;
}

std::string DirectoryListing::First(const std::string& folder) {
  Close();
  if (folder.empty()) return {};
  m_dir = opendir(folder.c_str());
  return Next();
}

std::string DirectoryListing::Next() {
  if (m_dir == nullptr) return {};
  while (const dirent* entry = readdir(m_dir)) {
    if (IsListed(m_dir, *entry)) return entry->d_name;
  }
  Close();
  return {};
}

}  // namespace lumora::platform::qt
