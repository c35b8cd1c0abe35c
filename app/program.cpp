/*
 * Starts the Qt side, giving it a factory for Form1.
 */
#include "app/program.h"

#include <memory>
#include <utility>

#include "app/form1.h"
#include "platform/qt/run.h"

// Unmangled and exported, so that dlsym finds it by kProgramEntry.
extern "C" __attribute__((visibility("default"))) int lumora_program_main_1(
    int argc, char** argv, lumora::platform::qt::ReadAhead* readAhead) {
  return lumora::platform::qt::Run(
      argc, argv,
      [](lumora::platform::Toolkit& toolkit) {
        return std::make_unique<lumora::app::Form1>(toolkit);
      },
      std::move(*readAhead));
}
