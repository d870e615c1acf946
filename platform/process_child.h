#pragma once
// What a forked child needs to run a program, prepared before the fork, so
// the child itself makes only async-signal-safe calls (the parent may have threads).
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace tolvar::detail {

// A close-on-exec pipe; throws ProcessError.
void makePipe(UniqueFd& readEnd, UniqueFd& writeEnd);
// /dev/null for reading and writing, close-on-exec.
int openDevNull();

class ChildImage {
public:
    // Throws ProcessError for an empty vector or a program that cannot be found.
    explicit ChildImage(const std::vector<std::string>& argv);
    ChildImage(const ChildImage&) = delete;
    ChildImage& operator=(const ChildImage&) = delete;

    // In the child: sets the standard streams, closes every other descriptor
    // but reportFd, and runs the program; on failure writes errno to reportFd.
    [[noreturn]] void exec(int inFd, int outFd, int errFd, int reportFd) const noexcept;

private:
    std::string path_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// Reads what a child reported on its close-on-exec pipe: 0 when the program
// started (the pipe closed empty), else the errno of the failed exec.
int readExecReport(int reportFd);

}  // namespace tolvar::detail
