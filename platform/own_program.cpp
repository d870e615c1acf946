/*
 * Finds the running program's path: from /proc/self/exe, or from argv0 when argv0 contains a
 * slash.
 */
#include "platform/own_program.h"

#include <string_view>
#include <system_error>

namespace tolvar {

std::filesystem::path ownProgramFile() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
}

std::filesystem::path ownProgramAsStarted(const char* argv0) {
    // A relative argv0 such as ./bin/x is made absolute against the current directory at the time
    // of the call.
    if (std::string_view(argv0).find('/') != std::string_view::npos) return std::filesystem::absolute(argv0);
    return ownProgramFile();
}

}  // namespace tolvar
