// The Debian packages of this build, as the package tests see them: found, read with dpkg-deb
// and unpacked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumora::package {

// What a command wrote to stdout, and its exit status.
struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a command line through the shell.
CommandResult Run(const std::string& command);

// Whether a program is on the PATH.
bool HasProgram(const std::string& name);

// The .deb in the folder whose package name is given (lumora_*.deb for "lumora").
std::optional<std::filesystem::path> FindDeb(const std::filesystem::path& folder,
                                             const std::string& package);

// A control field of a package, without the field name; nullopt when it has none.
std::optional<std::string> ControlField(const std::filesystem::path& deb, const std::string& field);

// The paths of a package's files and folders, as "/usr/bin/lumora".
std::vector<std::string> Contents(const std::filesystem::path& deb);

// Unpacks a package's files under root, as dpkg -x does.
void Extract(const std::filesystem::path& deb, const std::filesystem::path& root);

// Single-quotes a word for the shell.
std::string Quote(const std::string& word);

}  // namespace lumora::package
