// Listing of the regular files of a folder, one name at a time.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace lumora::platform::qt {

// The names of a folder read on a thread of its own while the program starts,
// for the listing that start-up will ask for.
struct ReadAhead {
  std::string folder;
  // Nullopt when the folder cannot be read.
  std::future<std::optional<std::vector<std::string>>> names;
};

// Folders at least this large (their size as the file system gives it; about 30,000 names on
// ext4) are read in parts side by side where the file system allows.
inline constexpr std::int64_t kStretchedFolderSize = std::int64_t{1} << 20;

// Whether folder is at least minimumSize and lists in parts of its hash range (ext4's hashed
// folders).
bool ListsInStretches(const std::string& folder, std::int64_t minimumSize);

// The regular files' names of folder in the order the file system lists them, read in parts
// side by side when ListsInStretches(folder, minimumSize); nullopt when it cannot be read.
// started, when given, is called once every thread that reads has been made.
std::optional<std::vector<std::string>> ReadNames(const std::string& folder,
                                                  std::int64_t minimumSize,
                                                  const std::function<void()>& started = {});

// Starts reading folder's names; an empty folder path reads nothing.
ReadAhead StartReadAhead(std::string folder);

class DirectoryListing {
 public:
  DirectoryListing() = default;
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  // The names read ahead serve the first listing of that folder.
  void Adopt(ReadAhead readAhead) { m_ahead = std::move(readAhead); }
  // Starts a listing of folder and returns its first name; empty when there is
  // none or the folder cannot be read.
  std::string First(const std::string& folder);
  // The next name; empty after the last.
  std::string Next();
  // The names Next would return, to the end.
  std::vector<std::string> Rest();

 private:
  void Close();

  DIR* m_dir = nullptr;
  ReadAhead m_ahead;
  std::vector<std::string> m_names;  // a listing read ahead, served from here
  std::size_t m_next = 0;
};

}  // namespace lumora::platform::qt
