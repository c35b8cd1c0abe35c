/*
 * Parses the hostile-case table, has a Python script write the files it describes, and reads a
 * process's memory figures from /proc. Case names and listing counts both come from a fresh read
 * of the table, so nothing is cached between calls. An unreadable table or a failing script
 * throws, while a vanished process yields nullopt.
 */
#include "tests/e2e/robust_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumora::e2e {
namespace {

// An empty field between tabs is kept, but one after a final tab is not: "a\t\tb\t" gives "a", ""
// and "b".
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

std::vector<HostileFile> HostileTable() {
  std::ifstream in(std::string(LUMORA_HOSTILE) + "/cases.tsv");
  if (!in) throw std::runtime_error("cannot read cases.tsv");
  std::vector<HostileFile> rows;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    const auto fields = SplitTabs(line);
    // Blank or short lines are skipped, since the row below reads fields[4].
    if (fields.size() < 5) continue;
    rows.push_back({fields[0], fields[1], fields[2], fields[3] == "yes", fields[4] == "yes"});
  }
  return rows;
}

std::vector<std::string> HostileCases() {
  std::vector<std::string> names;
  for (const auto& row : HostileTable())
    if (std::find(names.begin(), names.end(), row.caseName) == names.end())
      names.push_back(row.caseName);
  return names;
}

int ListedCount(const std::string& caseName, bool withComponent) {
  int count = 0;
  for (const auto& row : HostileTable())
    if (caseName.empty() || row.caseName == caseName)
      count += withComponent ? row.listedWithComponent : row.listedWithout;
  return count;
}

void MakeHostile(const std::string& folder, const std::string& caseName) {
  std::string command =
      "python3 " + Quoted(std::string(LUMORA_HOSTILE) + "/make-hostile") + " " + Quoted(folder);
  if (!caseName.empty()) command += " --case " + Quoted(caseName);
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make-hostile failed");
}

std::optional<long> StatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // Matching at position 0 with the colon demands the whole field name; stol then skips the
  // padding and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return std::nullopt;
}

std::map<std::string, std::string> MeasurableMemoryEnv() {
  return WithAsanOption("quarantine_size_mb=0");
}

std::map<std::string, std::string> WithAsanOption(const std::string& option) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Appended after a colon, the separator, so options already in the environment are kept.
  return {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":" + option}};
}

bool ExtraWindow(XClient& x) { return x.TopLevels().size() > 1; }

}  // namespace lumora::e2e
