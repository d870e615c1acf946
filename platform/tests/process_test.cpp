#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/tests/temp_dir.h"
#include "platform/tests/wait_for.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

TEST(RunProcess, PassesArgumentsLiterallyAndReportsTheEnd) {
    auto result = runProcess({"printf", "%s|%s", "a;b $(id) *", "'q'"}, 5s);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "a;b $(id) *|'q'");

    auto failed = runProcess({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, 5s);
    EXPECT_TRUE(failed.started);
    EXPECT_FALSE(failed.succeeded());
    EXPECT_EQ(failed.exitStatus, 3);
    EXPECT_EQ(failed.output, "out\nerr\n");

    auto killed = runProcess({"/bin/sh", "-c", "kill -9 $$"}, 5s);
    EXPECT_EQ(killed.termSignal, 9);
}

TEST(RunProcess, TimeOutKillsTheWholeGroup) {
    TempDir dir;
    std::string marker = dir.file("late");
    auto begin = std::chrono::steady_clock::now();
    auto result = runProcess({"/bin/sh", "-c", "(sleep 1; touch " + marker + ") & sleep 30"}, 200ms);
    EXPECT_TRUE(result.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a grandchild outlived the time-out";
}

TEST(RunProcess, ProgramsThatCannotRunAreReportedNotStarted) {
    TempDir dir;
    std::string script = dir.file("noshebang");
    testing::writeBytes(script, "\x7f" "ELF garbage");
    ::chmod(script.c_str(), 0755);
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"no-such-program-tolvar"}, {dir.file("missing")}, {script}, {}}) {
        auto result = runProcess(argv, 1s);
        EXPECT_FALSE(result.started) << (argv.empty() ? "(empty)" : argv[0]);
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(RunProcess, OutputIsBounded) {
    auto result = runProcess({"/bin/sh", "-c", "head -c 3000000 /dev/zero"}, 10s);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output.size(), kMaxProcessOutput);
}

TEST(StartDetached, RunsInItsOwnSessionAndIsNotOurChild) {
    TempDir dir;
    std::string pidFile = dir.file("pid");
    startDetached({"/bin/sh", "-c", "echo $$ > " + pidFile + ".tmp; mv " + pidFile + ".tmp " + pidFile + "; sleep 0.5"});
    ASSERT_TRUE(testing::waitFor([&] { return std::filesystem::exists(pidFile); }));
    pid_t pid = std::stoi(testing::readBytes(pidFile));
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_THROW(startDetached({"no-such-program-tolvar"}), ProcessError);
}

TEST(ProcessIdentity, StartTimeNamesOneLiveProcess) {
    auto self = processStartTime(::getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(processStartTime(::getpid()), self);
    EXPECT_NE(processState(::getpid()), 0);

    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_TRUE(testing::waitFor([&] { return processState(child) == 'Z'; }));
    EXPECT_EQ(processStartTime(child), std::nullopt) << "a zombie is no live process";
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(processStartTime(child), std::nullopt);
    EXPECT_EQ(processState(child), 0);
}

}  // namespace
}  // namespace tolvar
