// Starting BatchPath and the restart command: argument vectors without a
// shell, output to the log, time-outs, and the engine's account's restart right.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "monitor/core/programs.h"
#include "monitor/core/tests/log_lines.h"
#include "tests/support/temp_dir.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;

// The command's first word is what gets checked, and its arguments are allowed. A bare name is
// looked up on PATH. An empty command, a missing file or a non-executable file is refused. An
// allowed check names a non-empty account.
TEST(RestartRight, NeedsACommandThisAccountMayRun) {
    tolvar::testing::TempDir dir;
    const std::string script = dir.file("restart.sh");
    tolvar::testing::writeBytes(script, "#!/bin/sh\n");
    ::chmod(script.c_str(), 0644);
    EXPECT_FALSE(checkRestartCommand("").allowed);
    EXPECT_FALSE(checkRestartCommand(script).allowed) << "not executable";
    EXPECT_FALSE(checkRestartCommand(dir.file("missing")).allowed);
    ::chmod(script.c_str(), 0755);
    const RestartCheck check = checkRestartCommand(script + " --now");
    EXPECT_TRUE(check.allowed);
    EXPECT_FALSE(check.account.empty());
    EXPECT_TRUE(checkRestartCommand("true").allowed) << "found on PATH";
}

// The fake sudo is executable but exits 1, so the refusal can only come from its exit status.
TEST(RestartRight, TheTestActionsVerdictFollowsSudosAnswerNotItsModeBits) {
    tolvar::testing::TempDir dir;
    const std::string sudo = dir.file("sudo");
    tolvar::testing::writeBytes(sudo, "#!/bin/sh\nexit 1\n");
    ::chmod(sudo.c_str(), 0755);
    EXPECT_FALSE(checkRestartCommand(sudo + " systemctl restart nginx").allowed);
}

TEST(ProgramRunner, LogsOutputAndEndAndKillsAtTheTimeOut) {
    tolvar::testing::TempDir dir;
    testing::LogLines lines;
    {
        ProgramRunner runner([&](const std::string& text, bool error) { lines.add(text, error); });
        // Standard error is logged as ordinary lines, like standard output; only the nonzero exit
        // is logged as an error.
        runner.start("BatchPath", {"/bin/sh", "-c", "echo one; echo two >&2; exit 3"}, 10s);
        runner.start("slow", {"/bin/sleep", "30"}, 200ms);
        runner.start("missing", {dir.file("nothing")}, 1s);
        // This polls for at most 500 × 10 ms = 5 s, which is well past the 200 ms timeout and the
        // time the shell script needs.
        for (int i = 0; i < 500 && runner.running() > 0; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(runner.running(), 0);
    }
    auto has = [&](const std::string& text, bool error) {
        for (const auto& line : lines.lines)
            if (line.first == text && line.second == error) return true;
        return false;
    };
    EXPECT_TRUE(has("BatchPath: one", false));
    EXPECT_TRUE(has("BatchPath: two", false));
    EXPECT_TRUE(has("BatchPath が終了しました (終了コード 3)", true));
    EXPECT_TRUE(has("slow が時間内に終わらないため終了させました (200 ms)", true));
    bool refused = false;
    // rfind at position 0 tests only for the prefix, because the start error's text after it
    // differs from system to system.
    for (const auto& line : lines.lines) refused |= line.first.rfind("missing を開始できませんでした: ", 0) == 0 && line.second;
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace tolvar::monitor
