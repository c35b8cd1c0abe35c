#include <memory>

#include "app/form1.h"
#include "platform/qt/run.h"

int main(int argc, char** argv) {
  return lumora::platform::qt::Run(argc, argv, [](lumora::platform::Toolkit& toolkit) {
    return std::make_unique<lumora::app::Form1>(toolkit);
  });
}
