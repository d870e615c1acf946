#pragma once
// A listener in a process of its own, which passes every message it receives
// up a pipe, so that tests can stop it, kill it and read what reached it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "channel/channel.h"

namespace tolvar::channel::testing {

class ChildListener {
public:
    // Fork before this process starts threads of its own (its own listeners).
    ChildListener(const std::filesystem::path& folder, const std::string& id) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            Listener listener(id, folder);
            writeAll(fds[1], "ready\n");
            while (true)
                if (auto message = listener.receiveFor(std::chrono::seconds(1))) writeAll(fds[1], encode(*message) + "\n");
        }
        ::close(fds[1]);
        pipe_ = fds[0];
        if (readLine(std::chrono::seconds(10)) != "ready") throw std::runtime_error("child listener did not start");
    }

    ~ChildListener() {
        kill(SIGKILL);
        ::close(pipe_);
    }

    pid_t pid() const { return pid_; }

    void kill(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        if (signal == SIGKILL) {
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    // The next message that reached the child, nullopt when none comes in time.
    std::optional<Message> next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto line = readLine(limit);
        if (line.empty()) return std::nullopt;
        return decode(line);
    }

private:
    static void writeAll(int fd, const std::string& text) {
        for (std::size_t done = 0; done < text.size();) {
            const auto wrote = ::write(fd, text.data() + done, text.size() - done);
            if (wrote <= 0) ::_exit(1);
            done += static_cast<std::size_t>(wrote);
        }
    }

    std::string readLine(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd poll{pipe_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&poll, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[4096];
            const auto got = ::read(pipe_, chunk, sizeof chunk);
            if (got <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    pid_t pid_ = 0;
    int pipe_ = -1;
    std::string buffer_;
};

}  // namespace tolvar::channel::testing
