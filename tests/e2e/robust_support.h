// Shared by the robustness tests: the hostile folder's table of cases, the
// program's memory as the kernel reports it, and the caption as white pixels.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x11_session.h"

namespace lumora::e2e {

// One row of tests/hostile/cases.tsv.
struct HostileFile {
  std::string caseName;
  std::string file;  // as the table writes it, escapes and all
  std::string kind;  // "decodes", "fails" or "not listed"
  bool listedWithComponent = false;
  bool listedWithout = false;
};

std::vector<HostileFile> HostileTable();
// The case names in table order, each once.
std::vector<std::string> HostileCases();
// How many files of the case ("" for all) the program lists.
int ListedCount(const std::string& caseName, bool withComponent);
// Runs make-hostile into folder: every case, or the one named.
void MakeHostile(const std::string& folder, const std::string& caseName = "");

// A field of /proc/PID/status in kB ("VmHWM", "VmRSS", "VmStk"); nullopt once
// the process is gone.
std::optional<long> StatusKb(pid_t pid, const std::string& field);

// The environment for a program whose memory is measured: under
// AddressSanitizer, freed memory is held back in a quarantine that would look
// like growth, so there it is switched off; elsewhere it changes nothing.
std::map<std::string, std::string> MeasurableMemoryEnv();
// The environment with one more AddressSanitizer option; elsewhere harmless.
std::map<std::string, std::string> WithAsanOption(const std::string& option);

// Whether a mapped top-level other than the main window is there (a message box).
bool ExtraWindow(XClient& x);

}  // namespace lumora::e2e
