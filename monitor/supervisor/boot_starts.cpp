#include "monitor/supervisor/boot_starts.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/ascii_case.h"

namespace tolvar::supervisor {

namespace {

// Room for every line of a boot of thousands of services, should the
// supervisor answer nothing meanwhile; the kernel may grant less.
constexpr int kPipeRoom = 1 << 20;

}  // namespace

BootPipe::BootPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot start the boot: pipe: ") + std::strerror(errno));
    reading.reset(ends[0]);
    writing.reset(ends[1]);
    ::fcntl(writing.get(), F_SETPIPE_SZ, kPipeRoom);
}

void ToldStarts::tell(char what, std::string_view name) const {
    std::string line(1, what);
    line.append(name).push_back('\n');
    // One write up to PIPE_BUF is never mixed with another thread's.
    if (line.size() > PIPE_BUF) return;
    // The boot keeps the reading end it was forked with: a supervisor gone
    // raises no SIGPIPE here, its pipe only fills, and the starts under way end.
    while (::write(pipe_, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

void ToldStarts::start(std::string_view name) {
    tell('+', name);
    struct Ended {
        const ToldStarts& starts;
        std::string_view name;
        ~Ended() { starts.tell('-', name); }
    } ended{*this, name};
    services_.start(name);
}

BootStarts::BootStarts(UniqueFd pipe) : pipe_(std::move(pipe)) {}

BootStarts::Told BootStarts::take() {
    Told told;
    if (pipe_.get() < 0) return told;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipe_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;  // nothing more for now
        if (got == 0) {
            // Over: nothing is under way any more, whatever a full pipe lost.
            for (const std::string& name : underWay_) told.ended.push_back(name);
            underWay_.clear();
            partial_.clear();
            pipe_.reset();
            told.bootOver = true;
            break;
        }
        partial_.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1)
            takeLine(std::string_view(partial_).substr(start, end - start), told);
        partial_.erase(0, start);
    }
    return told;
}

void BootStarts::takeLine(std::string_view line, Told& told) {
    if (line.size() < 2) return;
    std::string name = asciiLower(line.substr(1));
    if (line[0] == '+') {
        underWay_.insert(std::move(name));
    } else if (line[0] == '-') {
        underWay_.erase(name);
        told.ended.push_back(std::move(name));
    }
}

}  // namespace tolvar::supervisor
