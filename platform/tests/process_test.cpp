/*
 * Exercises the process helpers used to run programs without a shell: a bounded run that gathers
 * combined output and reports how the child ended, the exec step a forked child performs, a
 * detached start in a new session, and start-time and state lookups by process id. Children are
 * /bin/sh, printf and scripts, with temporary folders for marker and pid files. Success is judged
 * from the result fields, from marker files, and from the kernel through getsid and waitpid.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/process_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

TEST(RunProcess, PassesArgumentsLiterallyAndReportsTheEnd) {
    // The arguments hold shell metacharacters and quotes, and they come back verbatim only if no
    // shell parses them.
    auto result = runProcess({"printf", "%s|%s", "a;b $(id) *", "'q'"}, 5s);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "a;b $(id) *|'q'");

    auto failed = runProcess({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, 5s);
    EXPECT_TRUE(failed.started);
    EXPECT_FALSE(failed.succeeded());
    EXPECT_EQ(failed.exitStatus, 3);
    // Standard output and standard error end up in one output string, in the order they were
    // written.
    EXPECT_EQ(failed.output, "out\nerr\n");

    auto killed = runProcess({"/bin/sh", "-c", "kill -9 $$"}, 5s);
    // A child ended by a signal reports the signal number; here it is 9 from SIGKILL.
    EXPECT_EQ(killed.termSignal, 9);
}

TEST(RunProcess, TimeOutKillsTheWholeGroup) {
    TempDir dir;
    std::string marker = dir.file("late");
    auto begin = std::chrono::steady_clock::now();
    // The background subshell shares the shell's process group. If only the shell were killed at
    // 200 ms, the subshell would still create the marker after one second.
    auto result = runProcess({"/bin/sh", "-c", "(sleep 1; touch " + marker + ") & sleep 30"}, 200ms);
    EXPECT_TRUE(result.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    // Waiting past the subshell's one-second sleep gives any survivor time to create the marker.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a grandchild outlived the time-out";
}

TEST(RunProcess, ProgramsThatCannotRunAreReportedNotStarted) {
    TempDir dir;
    std::string script = dir.file("noshebang");
    // An executable file whose contents cannot run is expected to be reported as not started, just
    // like a missing program.
    testing::writeBytes(script, "\x7f" "ELF garbage");
    ::chmod(script.c_str(), 0755);
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {"no-such-program-tolvar"}, {dir.file("missing")}, {script}, {}}) {
        auto result = runProcess(argv, 1s);
        EXPECT_FALSE(result.started) << (argv.empty() ? "(empty)" : argv[0]);
        EXPECT_FALSE(result.error.empty());
    }
}

// A parent whose standard streams were closed opens its log and pipes as
// descriptors 0 to 2; placing them must not overwrite one another.
TEST(ChildImage, DescriptorsInTheStandardSlotsAreNotMixedUp) {
    TempDir dir;
    std::string log = dir.file("log");
    detail::ChildImage image({"/bin/sh", "-c", "echo out; echo err >&2"});
    pid_t child = ::fork();
    if (child == 0) {
        ::close(0);
        ::close(1);
        ::close(2);
        // With 0, 1 and 2 closed, open returns the lowest free descriptors, so the log becomes 0,
        // /dev/null becomes 1, and the pipe takes 2 and 3.
        int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);  // 0
        int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);                  // 1
        int report[2];
        if (logFd != 0 || devNull != 1 || ::pipe2(report, O_CLOEXEC) != 0) ::_exit(99);  // 2 and 3
        // Standard input comes from descriptor 1, and standard output and error come from
        // descriptor 0. Moving any one into its standard slot too early would overwrite a source
        // still needed.
        image.exec(devNull, logFd, logFd, report[1]);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit 0 plus both lines in the log shows every descriptor reached the right slot.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(testing::readBytes(log), "out\nerr\n");
}

TEST(RunProcess, OutputIsBounded) {
    // Output beyond the limit is cut to exactly kMaxProcessOutput bytes, and the run still counts
    // as a success.
    auto result = runProcess({"/bin/sh", "-c", "head -c 3000000 /dev/zero"}, 10s);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output.size(), kMaxProcessOutput);
}

TEST(StartDetached, RunsInItsOwnSessionAndIsNotOurChild) {
    TempDir dir;
    std::string pidFile = dir.file("pid");
    // The pid is written under a temporary name and then renamed, so the reader never sees a
    // half-written file.
    startDetached({"/bin/sh", "-c", "echo $$ > " + pidFile + ".tmp; mv " + pidFile + ".tmp " + pidFile + "; sleep 0.5"});
    ASSERT_TRUE(testing::waitFor([&] { return std::filesystem::exists(pidFile); }));
    pid_t pid = std::stoi(testing::readBytes(pidFile));
    // A session leader's session id equals its own pid.
    EXPECT_EQ(::getsid(pid), pid);
    // waitpid fails with ECHILD because the detached program is not a child of this process.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Unlike runProcess, startDetached throws ProcessError for a program that cannot start.
    EXPECT_THROW(startDetached({"no-such-program-tolvar"}), ProcessError);
}

TEST(ProcessIdentity, StartTimeNamesOneLiveProcess) {
    auto self = processStartTime(::getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(processStartTime(::getpid()), self);
    EXPECT_NE(processState(::getpid()), 0);

    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // Until it is reaped the child is a zombie in state 'Z', and processStartTime gives no value
    // for it. After reaping, processState returns 0.
    ASSERT_TRUE(testing::waitFor([&] { return processState(child) == 'Z'; }));
    EXPECT_EQ(processStartTime(child), std::nullopt) << "a zombie is no live process";
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(processStartTime(child), std::nullopt);
    EXPECT_EQ(processState(child), 0);
}

}  // namespace
}  // namespace tolvar
