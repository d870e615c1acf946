#pragma once
// What a forked child needs to run a program, prepared before the fork, so
// the child itself makes only async-signal-safe calls (the parent may have threads).
#include <unistd.h>

#include <string>
#include <vector>

namespace tolvar::detail {

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A close-on-exec pipe; throws ProcessError.
void makePipe(Fd& readEnd, Fd& writeEnd);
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
