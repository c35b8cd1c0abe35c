// Picture folders for the end-to-end tests, written at test time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x11_session.h"

namespace lumora::e2e {

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Writes a picture of one colour, in the given format or the one the name's
// extension says. Qt writes no GIF: the shipped fixtures hold one.
void WriteSolidPicture(const std::string& path, int width, int height, Rgb colour,
                       const char* format = nullptr);

// Writes an interlaced PNG of one colour: no decoder shows it before it holds the whole
// picture, however large, and none reads it a row at a time.
void WriteInterlacedPng(const std::string& path, int width, int height, Rgb colour);

// Writes a JPEG of the sRGB colour stored in Display P3 values, that profile embedded. Returns
// the colour as stored, which is what a viewer ignoring the profile shows.
Rgb WriteDisplayP3Picture(const std::string& path, int width, int height, Rgb srgb);

// Writes a JPEG of one colour with a broken ICC profile embedded.
void WriteBrokenProfilePicture(const std::string& path, int width, int height, Rgb colour);

// A file of tests/fixtures/.
std::string FixturePath(const std::string& name);

// Near-white pixels of the caption's strip at the top of the window, as a
// mask: it tells which name is shown, whatever lies behind it.
std::vector<bool> CaptionMask(XClient& x, const TopLevel& window);
int WhiteCount(const std::vector<bool>& mask);

// Writes a text file.
void WriteText(const std::string& path, const std::string& text);

// A process as /proc/PID/stat tells it.
struct ProcessState {
  char state = '?';   // R running, S sleeping, T stopped, Z zombie...
  long cpuTicks = 0;  // user and system time so far
  long residentKb = 0;
};
std::optional<ProcessState> StateOf(pid_t pid);

// The decoding component's helpers the program started: its children named gflax-vips.
std::vector<pid_t> HelperProcesses(pid_t program);

// Whether the process runs under a seccomp filter (its status says "Seccomp: 2").
bool Filtered(pid_t pid);

}  // namespace lumora::e2e
