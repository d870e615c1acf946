#pragma once
// For tests: tolvar-testweb started on a free port of loopback, stopped with
// SIGTERM at the end.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/temp_dir.h"
#include "platform/tests/wait_for.h"

extern char** environ;

namespace tolvar::testing {

class TestWebProcess {
public:
    explicit TestWebProcess(const std::string& program, int answerWaitMs = 3000) {
        const std::string portFile = dir_.file("port");
        std::vector<std::string> args = {program, "--port", "0", "--answer-wait", std::to_string(answerWaitMs),
                                         "--port-file", portFile};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, dir_.file("log").c_str(), O_WRONLY | O_CREAT, 0600);
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        waitFor([&] { return std::ifstream(portFile) >> port_ && port_ > 0; });
    }
    ~TestWebProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TestWebProcess(const TestWebProcess&) = delete;
    TestWebProcess& operator=(const TestWebProcess&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return readBytes(dir_.file("log")); }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace tolvar::testing
