// Listing of the regular files of a folder, one name at a time.
#pragma once

#include <dirent.h>

#include <string>

namespace lumora::platform::qt {

class DirectoryListing {
 public:
  DirectoryListing() = default;
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // Starts a listing of folder and returns its first name; empty when there is
  // none or the folder cannot be read.
  std::string First(const std::string& folder);
  // The next name; empty after the last.
  std::string Next();

 private:
  void Close();

  DIR* m_dir = nullptr;
};

}  // namespace lumora::platform::qt
