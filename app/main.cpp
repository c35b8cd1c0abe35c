#include <algorithm>
#include <memory>
#include <thread>

#include "app/form1.h"
#include "platform/qt/run.h"

int main(int argc, char** argv) {
  // Enough decoders to keep up with a held key, leaving a core to the rest.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const int workers = std::clamp(cores - 1, 1, 3);
  return lumora::platform::qt::Run(argc, argv, [workers](lumora::platform::Toolkit& toolkit) {
    return std::make_unique<lumora::app::Form1>(toolkit, workers);
  });
}
