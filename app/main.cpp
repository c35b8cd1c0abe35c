#include <malloc.h>

#include <memory>

#include "app/form1.h"
#include "app/startup.h"
#include "platform/qt/run.h"

int main(int argc, char** argv) {
  // Decoded pictures are large and short-lived, and several threads make
  // them: with a fixed mapping threshold each goes back to the system when
  // freed instead of staying in the heap of the thread that made it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 2);
  return lumora::platform::qt::Run(
      argc, argv,
      [](lumora::platform::Toolkit& toolkit) {
        return std::make_unique<lumora::app::Form1>(toolkit);
      },
      [](const std::string& commandLine) {
        return commandLine.empty() ? std::string() : lumora::app::CleanFolder(commandLine);
      });
}
