/*
 * Tests the start-up file deletion entries in two layers. fileDeleteTarget is checked on its own
 * against a table of commands. The real tolvar-runonce program is then run against a registry in a
 * temporary folder. The fixture points TOLVAR_REGISTRY_DIR at that folder before anything opens
 * the store, so the child process and hklm() read the same database. Each test writes entries with
 * setString under kRunOnceKey and runs the program. The files left in the web folder and the
 * entries left in the key then show what it did.
 */
#include <optional>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/run_once.h"
#include "tests/support/temp_dir.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(RunOnce, OnlyTheFileDeletionFormIsRecognised) {
    // The path goes after the fixed prefix as it stands, with no quoting, so the space in it stays
    // literal.
    EXPECT_EQ(fileDeleteCommand("/srv/www/x y.asp"), "/bin/rm -f -- /srv/www/x y.asp");
    struct Case {
        const char* command;
        std::optional<std::string> target;
    };
    // Only the exact prefix followed by an absolute path other than the root is accepted.
    // Everything after the prefix is the target, so a ';' or a newline is part of the file name,
    // not a second command. Changed flags, a missing '--', a leading space or a shell wrapper are
    // refused.
    for (const Case& c : std::vector<Case>{
             {"/bin/rm -f -- /srv/a.asp", "/srv/a.asp"},
             {"/bin/rm -f -- /srv/a.asp; reboot", "/srv/a.asp; reboot"},
             {"/bin/rm -f -- /x\n/y", "/x\n/y"},
             {"/bin/rm -f -- relative.asp", std::nullopt},
             {"/bin/rm -f -- /", std::nullopt},
             {"/bin/rm -f -- ", std::nullopt},
             {"/bin/rm -rf -- /srv", std::nullopt},
             {"/bin/rm -f /srv/a.asp", std::nullopt},
             {" /bin/rm -f -- /srv/a.asp", std::nullopt},
             {"/bin/sh -c 'rm -f -- /srv/a.asp'", std::nullopt},
             {"command.com /c del C:\\a.asp", std::nullopt}}) {
        // The command is printed with a failure so the failing case can be found.
        EXPECT_EQ(fileDeleteTarget(c.command), c.target) << c.command;
    }
}

// The real runner, once, on entries whose paths hold what a shell would act on.
class RunOnceProgram : public ::testing::Test {
protected:
    // This is set before hklm() or run() is first called, so placesOfProcess in this process and
    // in the child both resolve to the temporary store.
    RunOnceProgram() { ::setenv("TOLVAR_REGISTRY_DIR", (state.path()).c_str(), 1); }
    ~RunOnceProgram() override { ::unsetenv("TOLVAR_REGISTRY_DIR"); }

    ProcessResult run() { return runProcess({TOLVAR_RUNONCE_PROGRAM}, 10s); }
    Registry& hklm() {
        if (!registry_) registry_.emplace(placesOfProcess().machineStore.string());  // the folder the test chose
        return registry_->localMachine();
    }
    std::optional<RegistryRoots> registry_;
    // Writes a small page into the web folder and returns its full path, for an entry to name.
    std::string file(const std::string& name) {
        const std::string path = web.file(name);
        testing::writeBytes(path, "page");
        return path;
    }

    testing::TempDir state;
    testing::TempDir web;
};

TEST_F(RunOnceProgram, DeletesExactlyTheNamedFilesOnceAndRunsNothing) {
    const std::vector<std::string> hostile = {
        "TOLVAR MONITOR TEST.asp", "it's \"quoted\".asp", "a.asp; touch PWNED", "$(touch PWNED).asp",
        "`touch PWNED`.asp",       "line\nbreak.asp",    " spaced .asp ",      "*"};
    // Files a wrong split or a glob would hit instead.
    const std::vector<std::string> decoys = {"TOLVAR", "MONITOR", "a.asp", "line", "break.asp", "spaced", "other"};
    // The decoys exist first, so a deletion that reached one of them would show.
    for (const auto& name : decoys) file(name);
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        // There is one entry per name, FILEDEL0 to FILEDEL7, each the deletion form of a file that
        // now exists.
        hklm().setString(kRunOnceKey, "FILEDEL" + std::to_string(i), fileDeleteCommand(file(hostile[i])));
    }
    // link.asp points at the decoy other: the link itself must go and its target must stay.
    fs::create_symlink(web.file("other"), web.file("link.asp"));
    hklm().setString(kRunOnceKey, "LINK", fileDeleteCommand(web.file("link.asp")));
    // This file was never created, yet its entry must still be consumed.
    hklm().setString(kRunOnceKey, "GONE", fileDeleteCommand(web.file("never-written.asp")));
    // This is not the deletion form, so it must be refused and kept.
    hklm().setString(kRunOnceKey, "OTHER", "/bin/sh -c 'touch " + web.file("PWNED") + "'");

    const ProcessResult first = run();
    ASSERT_TRUE(first.started) << first.error;
    EXPECT_EQ(first.exitStatus, 1) << "the foreign entry is reported";
    EXPECT_NE(first.output.find("OTHER"), std::string::npos) << first.output;

    // symlink_status looks at the entry itself, so a removed link is not read as present through
    // its target.
    for (const auto& name : hostile) EXPECT_FALSE(fs::exists(fs::symlink_status(web.file(name)))) << name;
    for (const auto& name : decoys) EXPECT_TRUE(fs::exists(web.file(name))) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(web.file("link.asp"))));
    EXPECT_FALSE(fs::exists(web.file("PWNED")));
    // This is a relative path: a shell run in the test's working folder would have created it
    // there.
    EXPECT_FALSE(fs::exists("PWNED"));

    // Only the foreign entry is left; a page written again is not touched.
    const auto left = hklm().values(kRunOnceKey);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "OTHER");
    // A file written again under a spent entry's name must survive a second run, so no entry is
    // carried out twice.
    const std::string again = file(hostile[0]);
    run();
    EXPECT_TRUE(fs::exists(again));
}

TEST_F(RunOnceProgram, AFolderIsNotDeletedAndTheEntryIsSpent) {
    fs::create_directory(web.file("folder.asp"));
    hklm().setString(kRunOnceKey, "FILEDEL", fileDeleteCommand(web.file("folder.asp")));
    const ProcessResult result = run();
    // The status is 1 because the deletion failed, yet the entry is removed rather than retried.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("could not delete"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::is_directory(web.file("folder.asp")));
    EXPECT_TRUE(hklm().values(kRunOnceKey).empty());
}

TEST_F(RunOnceProgram, AnswersHelpVersionAndBadUsage) {
    EXPECT_EQ(runProcess({TOLVAR_RUNONCE_PROGRAM, "--help"}, 10s).exitStatus, 0);
    const ProcessResult version = runProcess({TOLVAR_RUNONCE_PROGRAM, "--version"}, 10s);
    // rfind at position 0 tests that the output starts with the program and product name.
    EXPECT_EQ(version.output.rfind("tolvar-runonce (Tolvar) ", 0), 0u) << version.output;
    // An unknown argument is bad usage, status 2.
    EXPECT_EQ(runProcess({TOLVAR_RUNONCE_PROGRAM, "now"}, 10s).exitStatus, 2);
}

}  // namespace
}  // namespace tolvar
