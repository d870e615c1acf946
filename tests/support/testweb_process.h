/*
 * Starts the program on port 0 so the system picks a free port, has it write the chosen port to a
 * file in its own temporary folder, and waits for that file; its log goes to another file there,
 * read back whole by log().
 */
#pragma once
// For tests: tolvar-testweb on a free port of loopback.
#include <fstream>
#include <string>

#include "tests/support/spawned_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::testing {

class TestWebProcess {
public:
    explicit TestWebProcess(const std::string& program, int answerWaitMs = 3000)
        : process_({program, "--port", "0", "--answer-wait", std::to_string(answerWaitMs), "--port-file",
                    dir_.file("port")},
                   dir_.file("log")) {
        // Polls, since the port file is written only after the program has started; an absent or
        // unparsable file counts as no port yet.
        waitFor([&] { return std::ifstream(dir_.file("port")) >> port_ && port_ > 0; });
    }

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return readBytes(dir_.file("log")); }

private:
    // Declared before process_, so the folder exists when process_ is built from its file names.
    TempDir dir_;
    SpawnedProcess process_;
    int port_ = 0;
};

}  // namespace tolvar::testing
