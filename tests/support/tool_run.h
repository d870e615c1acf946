#pragma once
// Runs one of our command-line programs as a user would, keeping what it
// writes to standard output and to standard error apart.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace tolvar::testing {

struct ToolResult {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

inline ToolResult runTool(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::string errFile = (std::filesystem::temp_directory_path() / "tolvar-tool-err-XXXXXX").string();
    int fd = ::mkstemp(errFile.data());
    if (fd >= 0) ::close(fd);
    // The temporary name holds no quote.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>'" + errFile + "'", "sh", program};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult result = runProcess(argv, timeout);
    ToolResult tool{result.timedOut ? -1 : result.exitStatus, result.output, readBytes(errFile)};
    std::filesystem::remove(errFile);
    return tool;
}

}  // namespace tolvar::testing
