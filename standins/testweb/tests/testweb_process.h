#pragma once
// For tests: programs that run beside a test, started with posix_spawn (their
// standard output into a file) and ended with SIGTERM at the end; and
// tolvar-testweb on a free port of loopback.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

extern char** environ;

namespace tolvar::testing {

class SpawnedProcess {
public:
    SpawnedProcess(std::vector<std::string> args, const std::string& outputFile) {
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT, 0600);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SpawnedProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class TestWebProcess {
public:
    explicit TestWebProcess(const std::string& program, int answerWaitMs = 3000)
        : process_({program, "--port", "0", "--answer-wait", std::to_string(answerWaitMs), "--port-file",
                    dir_.file("port")},
                   dir_.file("log")) {
        waitFor([&] { return std::ifstream(dir_.file("port")) >> port_ && port_ > 0; });
    }

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return readBytes(dir_.file("log")); }

private:
    TempDir dir_;
    SpawnedProcess process_;
    int port_ = 0;
};

}  // namespace tolvar::testing
