// The files the pictures come from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora::platform {

// What tells one version of a file from another: its size and modification time.
struct FileStamp {
  int64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// From the user-interface thread only.
class Files {
 public:
  virtual ~Files() = default;
  // Regular files of a folder (the folder path ends in '/'), in the order the
  // system lists them, without folders or hidden files. FirstFile starts a
  // listing and returns its first name; NextFile returns the next. Both
  // return an empty text when there is no (further) name or the folder
  // cannot be read.
  virtual std::string FirstFile(const std::string& folder) = 0;
  virtual std::string NextFile() = 0;
  // The names NextFile would return from here to the end, at once; the listing is then at its
  // end. A folder of 100,000 names is not copied name by name.
  virtual std::vector<std::string> RestOfFiles() = 0;
  // The file's stamp, or nullopt when it cannot be looked at.
  virtual std::optional<FileStamp> Stamp(const std::string& path) const = 0;
};

}  // namespace lumora::platform
