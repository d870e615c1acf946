#pragma once
// Where this process's program lies, for the files that come beside it.
#include <filesystem>

namespace tolvar {

// The program file this process runs (/proc/self/exe), links resolved; empty
// when it cannot be read.
std::filesystem::path ownProgramFile();
// The program as it was started: argv0 when it names a path (a link kept, so
// that what lies beside the link is found), else the program file.
std::filesystem::path ownProgramAsStarted(const char* argv0);

}  // namespace tolvar
