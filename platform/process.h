// What the program gets from the system it runs on: its command line, the
// system's case mapping, and its end.
#pragma once

#include <string>
#include <string_view>

namespace lumora::platform {

class Process {
 public:
  virtual ~Process() = default;
  // The program's arguments joined by single blanks.
  virtual std::string CommandLine() const = 0;
  // Unicode case mapping; bytes that are not valid UTF-8 stay as they are.
  // From any thread.
  virtual std::string LowerCase(std::string_view text) const = 0;
  // Closes all files and ends the process at once with the given status.
  [[noreturn]] virtual void EndProgram(int status) = 0;
};

}  // namespace lumora::platform
