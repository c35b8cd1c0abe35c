// The program in two parts. The executable reads its folder at once and loads the rest, the
// window on Qt with everything behind it, from a module of its own: the dynamic loader takes
// about 10 ms to map Qt and its libraries, and a large folder is listed meanwhile.
#pragma once

namespace lumora::platform::qt {
struct ReadAhead;
}

namespace lumora::app {

// The module's file, looked for where the component's is: beside the executable, or installed
// in <exe dir>/../lib/lumora/.
inline constexpr const char* kProgramModule = "lumora-program.so";
// Its one entry; the name changes whenever what it is given does.
inline constexpr const char* kProgramEntry = "lumora_program_main_1";
// The program's arguments, and the folder named by them, being read.
using ProgramMain = int (*)(int argc, char** argv, platform::qt::ReadAhead* readAhead);

}  // namespace lumora::app
