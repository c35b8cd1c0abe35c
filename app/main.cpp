#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/startup.h"
#include "platform/qt/directory_listing.h"
#include "platform/qt/launch.h"

namespace {

// The program's module from the program's own folders only, as the component's is; when there
// is none, error tells what each folder gave.
lumora::app::ProgramMain OpenProgram(std::string& error) {
  const auto fail = [&error](const std::string& why) {
    error += (error.empty() ? "" : "; ") + why;
  };
  for (const std::string& dir :
       lumora::platform::qt::ModuleDirectories(lumora::platform::qt::ExecutableDir())) {
    const std::string path = dir + lumora::app::kProgramModule;
    // Never closed: it is the program.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      fail(dlerror());
      continue;
    }
    if (void* entry = dlsym(handle, lumora::app::kProgramEntry))
      return reinterpret_cast<lumora::app::ProgramMain>(entry);
    fail(path + " is not this program's module");
  }
  if (error.empty()) error = "the program's folder is unknown";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Decoded pictures are large and short-lived, and several threads make
  // them: with a fixed mapping threshold each goes back to the system when
  // freed instead of staying in the heap of the thread that made it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 2);
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string commandLine = lumora::platform::qt::JoinArguments(arguments);
  // Read while the module and Qt load.
  lumora::platform::qt::ReadAhead readAhead = lumora::platform::qt::StartReadAhead(
      commandLine.empty() ? std::string() : lumora::app::CleanFolder(commandLine));
  std::string error;
  const lumora::app::ProgramMain program = OpenProgram(error);
  if (program == nullptr) {
    std::fprintf(stderr, "lumora: cannot load %s: %s\n", lumora::app::kProgramModule,
                 error.c_str());
    return 1;
  }
  return program(argc, argv, &readAhead);
}
