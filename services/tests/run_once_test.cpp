/*
 * Tests the run-once runner, which acts only on registry entries of the form "/bin/rm -f --
 * <absolute path>" and deletes a named file only when it lies directly in a folder named by a web
 * virtual root. The parser is checked on its own. runOnceEntries is driven in-process against a
 * temporary registry and a tree of folders and links. The built program is run as a child process
 * that finds the test's registry through TOLVAR_REGISTRY_DIR. Outcomes are checked both on disk
 * and by which entries remain in the run-once key afterwards.
 */
#include <optional>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/process.h"
#include "platform/registry.h"
#include "services/run_once.h"
#include "tests/support/temp_dir.h"

namespace tolvar::services {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The target is everything after the fixed prefix, taken as one path and never run. Shell
// punctuation and a line break therefore become part of a file name, as in "/srv/a.asp; reboot".
// Each of these gives nullopt: a relative or bare "/" path, an empty one, other flags, a missing
// "--", a leading space, or any other program.
TEST(RunOnce, OnlyTheFileDeletionFormIsRecognised) {
    // Nothing is quoted or escaped, so the space stays inside the path; the parser reads the rest
    // of the line as a single path.
    EXPECT_EQ(fileDeleteCommand("/srv/www/x y.asp"), "/bin/rm -f -- /srv/www/x y.asp");
    struct Case {
        const char* command;
        std::optional<std::string> target;
    };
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
        // Streaming the command makes a failed expectation name the case that broke it.
        EXPECT_EQ(fileDeleteTarget(c.command), c.target) << c.command;
    }
}

// Files only in the folders of the virtual roots, wherever links and ".." lead.
TEST(RunOnce, DeletesOnlyDirectlyInTheFoldersOfTheVirtualRoots) {
    testing::TempDir base;
    const fs::path t = base.path();
    // The folder "outside" stands for the rest of the disk: no root names it, so nothing in it may
    // be deleted.
    for (const char* folder : {"web", "web/sub", "second", "outside"}) fs::create_directory(t / folder);
    for (const char* file : {"web/page.asp", "web/sub/page.asp", "web/via-link.asp", "second/page.php",
                             "outside/secret", "outside/linked"}) {
        testing::writeBytes((t / file).string(), "x");
    }
    // These links let a path look as if it lies in a root when it does not. "web/escape" leads out
    // of web, and "web/link.asp" is a file link to outside/linked. The links web-link and
    // second-link lead into roots, so paths through them must still count as inside.
    fs::create_directory_symlink(t / "outside", t / "web/escape");
    fs::create_symlink(t / "outside/linked", t / "web/link.asp");
    fs::create_directory_symlink(t / "web", t / "web-link");
    fs::create_directory_symlink(t / "second", t / "second-link");

    // The registry store lives inside the temporary folder, so each test starts with an empty one.
    RegistryRoots roots(base.file("state"));
    Registry& hklm = roots.localMachine();
    // The root's folder leads the value, before the commas. "/Relative" and "/Empty" give no
    // usable folder, so they must not widen what may be deleted.
    hklm.setString(kWebVirtualRootsKey, "/Scripts", (t / "web").string() + ",,5");
    hklm.setString(kWebVirtualRootsKey, "/Second", (t / "second-link").string());  // a root named through a link
    hklm.setString(kWebVirtualRootsKey, "/Relative", "outside,,5");                 // not absolute: no root
    hklm.setString(kWebVirtualRootsKey, "/Empty", ",,5");

    using Kind = RunOnceOutcome::Kind;
    struct Case {
        const char* path;  // under t
        Kind kind;
        // An empty string means nothing needs to stay; the check below tests its first character.
        const char* untouched;  // a file that must stay, or ""
    };
    // A file is Deleted only when, after links and ".." are resolved, it sits directly in a root
    // folder. Subfolders, escapes and missing folders are Refused. A missing file in a root is
    // AlreadyGone. The folder "web/sub" passes the location check but Fails, because only files
    // are removed.
    const std::vector<Case> cases = {
        {"web/page.asp", Kind::Deleted, ""},
        {"second/page.php", Kind::Deleted, ""},
        {"web-link/via-link.asp", Kind::Deleted, ""},
        {"web/link.asp", Kind::Deleted, "outside/linked"},  // the link goes, not what it leads to
        {"web/never-written.asp", Kind::AlreadyGone, ""},
        {"web/sub/page.asp", Kind::Refused, "web/sub/page.asp"},
        {"web/../outside/secret", Kind::Refused, "outside/secret"},
        {"web/escape/secret", Kind::Refused, "outside/secret"},
        {"outside/secret", Kind::Refused, "outside/secret"},
        {"web/sub/../../outside/secret", Kind::Refused, "outside/secret"},
        {"missing/page.asp", Kind::Refused, ""},
        {"web/..", Kind::Refused, "outside/secret"},
        {"web/.", Kind::Refused, "web/sub/page.asp"},
        {"web/", Kind::Refused, "web/sub/page.asp"},
        {"web/sub", Kind::Failed, "web/sub/page.asp"},  // a folder is not removed
    };
    // Each case gets its own value name, FILEDEL<i>, so its outcome can be found by name whatever
    // order the outcomes come back in.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        hklm.setString(kRunOnceKey, "FILEDEL" + std::to_string(i), fileDeleteCommand((t / cases[i].path).string()));
    }

    // All entries are carried out in one pass, so every case runs against the same set of roots.
    const auto outcomes = runOnceEntries(hklm);
    ASSERT_EQ(outcomes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto found = std::find_if(outcomes.begin(), outcomes.end(),
                                        [&](const auto& o) { return o.name == "FILEDEL" + std::to_string(i); });
        ASSERT_NE(found, outcomes.end()) << c.path;
        EXPECT_EQ(found->kind, c.kind) << c.path << ": " << found->detail;
        if (c.kind == Kind::Deleted) {
            // symlink_status looks at the link itself. Plain exists would follow "web/link.asp" to
            // its target and report on the wrong file.
            EXPECT_FALSE(fs::exists(fs::symlink_status(t / c.path))) << c.path;
        }
        if (*c.untouched) {
            EXPECT_TRUE(fs::exists(t / c.untouched)) << c.path;
        }
        // A refused entry stays for the administrator; the others are spent.
        EXPECT_EQ(hklm.getString(kRunOnceKey, found->name).has_value(), c.kind == Kind::Refused) << c.path;
    }
}

// With no virtual roots at all, every deletion is refused and the file stays, even one that would
// otherwise be harmless.
TEST(RunOnce, WithoutVirtualRootsNothingIsDeleted) {
    testing::TempDir base;
    testing::writeBytes(base.file("page.asp"), "x");
    RegistryRoots roots(base.file("state"));
    roots.localMachine().setString(kRunOnceKey, "FILEDEL", fileDeleteCommand(base.file("page.asp")));
    const auto outcomes = runOnceEntries(roots.localMachine());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, RunOnceOutcome::Kind::Refused);
    EXPECT_TRUE(fs::exists(base.file("page.asp")));
}

// The real runner, once, on entries whose paths hold what a shell would act on.
class RunOnceProgram : public ::testing::Test {
protected:
    // The variable is set before anything opens the store, so the runner, which inherits the
    // environment, and placesOfProcess here both use the test's own folder.
    RunOnceProgram() {
        ::setenv("TOLVAR_REGISTRY_DIR", (state.path()).c_str(), 1);
        hklm().setString(kWebVirtualRootsKey, "/Scripts", web.path().string() + ",,5");
    }
    ~RunOnceProgram() override { ::unsetenv("TOLVAR_REGISTRY_DIR"); }

    // The program's path comes from the build through TOLVAR_RUNONCE_PROGRAM; a run that takes
    // longer than 10 s is cut off.
    ProcessResult run() { return runProcess({TOLVAR_RUNONCE_PROGRAM}, 10s); }
    Registry& hklm() {
        // The store is opened lazily, on first use, so it is only opened after the constructor has
        // set the variable.
        if (!registry_) registry_.emplace(placesOfProcess().machineStore.string());  // the folder the test chose
        return registry_->localMachine();
    }
    std::optional<RegistryRoots> registry_;
    // Writes "page" to a file of that name in the web root and returns its full path.
    std::string file(const std::string& name) {
        const std::string path = web.file(name);
        testing::writeBytes(path, "page");
        return path;
    }

    testing::TempDir state;
    testing::TempDir web;
};

TEST_F(RunOnceProgram, DeletesExactlyTheNamedFilesOnceAndRunsNothing) {
    // These names hold quotes, command substitutions, a line break, leading and trailing spaces,
    // and a bare "*" that a glob would expand.
    const std::vector<std::string> hostile = {
        "TOLVAR MONITOR TEST.asp", "it's \"quoted\".asp", "a.asp; touch PWNED", "$(touch PWNED).asp",
        "`touch PWNED`.asp",       "line\nbreak.asp",    " spaced .asp ",      "*"};
    // Files a wrong split or a glob would hit instead.
    const std::vector<std::string> decoys = {"TOLVAR", "MONITOR", "a.asp", "line", "break.asp", "spaced", "other"};
    for (const auto& name : decoys) file(name);
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        hklm().setString(kRunOnceKey, "FILEDEL" + std::to_string(i), fileDeleteCommand(file(hostile[i])));
    }
    fs::create_symlink(web.file("other"), web.file("link.asp"));
    hklm().setString(kRunOnceKey, "LINK", fileDeleteCommand(web.file("link.asp")));
    hklm().setString(kRunOnceKey, "GONE", fileDeleteCommand(web.file("never-written.asp")));
    // This value is not the deletion form, so it must be reported and left as it is; a file PWNED
    // would prove that a shell ran.
    hklm().setString(kRunOnceKey, "OTHER", "/bin/sh -c 'touch " + web.file("PWNED") + "'");

    const ProcessResult first = run();
    ASSERT_TRUE(first.started) << first.error;
    // Exit status 1 here comes only from the foreign entry, since every deletion entry succeeds or
    // is already gone.
    EXPECT_EQ(first.exitStatus, 1) << "the foreign entry is reported";
    EXPECT_NE(first.output.find("OTHER"), std::string::npos) << first.output;

    for (const auto& name : hostile) EXPECT_FALSE(fs::exists(fs::symlink_status(web.file(name)))) << name;
    for (const auto& name : decoys) EXPECT_TRUE(fs::exists(web.file(name))) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(web.file("link.asp"))));
    EXPECT_FALSE(fs::exists(web.file("PWNED")));
    // The relative "PWNED" is looked for in the test's working directory, where a substitution run
    // by a shell without a folder would land.
    EXPECT_FALSE(fs::exists("PWNED"));

    // Only the foreign entry is left; a page written again is not touched.
    const auto left = hklm().values(kRunOnceKey);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "OTHER");
    // The first run spent the entries, so a page written again under the same name must survive a
    // second run.
    const std::string again = file(hostile[0]);
    run();
    EXPECT_TRUE(fs::exists(again));
}

// A file outside every root gives exit status 1 and a message naming the virtual root. Both the
// file and its entry stay.
TEST_F(RunOnceProgram, AFileOutsideIsReportedAndKept) {
    testing::TempDir outside;
    testing::writeBytes(outside.file("precious"), "keep");
    hklm().setString(kRunOnceKey, "FILEDEL", fileDeleteCommand(outside.file("precious")));
    const ProcessResult result = run();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("virtual root"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(outside.file("precious")));
    EXPECT_EQ(hklm().values(kRunOnceKey).size(), 1u);
}

// Started by root (an old crontab line), the runner has only the rights of
// the store's owner: a page root alone may delete stays.
TEST_F(RunOnceProgram, RootTakesOnTheAccountOfTheStoresOwner) {
    // Changing owners needs root, and the test needs an account to hand the store to.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no account nobody";
    const std::string page = file("TOLVAR_MONITOR_TEST.asp");
    hklm().setString(kRunOnceKey, "FILEDEL", fileDeleteCommand(page));
    // The test's own handle to the store is dropped before its files change owner.
    registry_.reset();
    // The iterator does not visit the folder it starts from, so the folder's own owner is changed
    // afterwards.
    for (const auto& entry : fs::recursive_directory_iterator(state.path())) {
        ASSERT_EQ(::chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(::chown(state.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // The web folder belongs to root here because root created it. With mode 0755 only root may
    // delete in it, so a runner with nobody's rights gets "Permission denied".
    fs::permissions(web.path(), fs::perms(0755));  // nobody may look, only root may write

    const ProcessResult result = run();
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_NE(result.output.find("Permission denied"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(page));
}

TEST_F(RunOnceProgram, AnswersHelpVersionAndBadUsage) {
    // The expected statuses: 0 for --help, 2 for an argument the runner does not know. rfind(...,
    // 0) == 0 checks that the version line starts with the program's name.
    EXPECT_EQ(runProcess({TOLVAR_RUNONCE_PROGRAM, "--help"}, 10s).exitStatus, 0);
    const ProcessResult version = runProcess({TOLVAR_RUNONCE_PROGRAM, "--version"}, 10s);
    EXPECT_EQ(version.output.rfind("tolvar-runonce (Tolvar) ", 0), 0u) << version.output;
    EXPECT_EQ(runProcess({TOLVAR_RUNONCE_PROGRAM, "now"}, 10s).exitStatus, 2);
}

}  // namespace
}  // namespace tolvar::services
