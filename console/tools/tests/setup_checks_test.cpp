/*
 * Tests the setup checks against a temporary registry folder. Each check is run alone,
 * runSetupChecks is run in machine mode for what it must not change, and the TolvarTest program is
 * run as a subprocess for its options, report lines and exit status. The fixture's RegistryRoots
 * lives in the TempDir, and setMailServer writes the SmtpIp and SmtpPort values the mail check
 * reads. Mail tests use a one-shot fake server, a refusing port and a scripted SMTP server with
 * STARTTLS.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "console/tools/setup_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/loopback.h"
#include "tests/support/smtp_test_server.h"

namespace tolvar::console {
namespace {

using namespace std::chrono_literals;
using ::tolvar::testing::TempDir;

// A mail server that says its greeting (or nothing) to the first client.
using FakeMailServer = tolvar::testing::OneShotServer;

// dir is declared before roots, so roots is built after the folder exists and destroyed before the
// folder is removed.
class SetupChecks : public ::testing::Test {
protected:
    void setMailServer(const std::string& host, const std::string& port) {
        roots.localMachine().setString("SOFTWARE\\TARN\\TOLVAR", "SmtpIp", host);
        roots.localMachine().setString("SOFTWARE\\TARN\\TOLVAR", "SmtpPort", port);
    }
    // The default time-out is 5 s; the silent-server case passes a shorter one.
    CheckResult mail(std::chrono::milliseconds timeout = 5s) { return checkMailServer(roots.localMachine(), timeout); }

    TempDir dir;
    RegistryRoots roots{dir.file("registry")};
};

TEST_F(SetupChecks, RegistryAndItsFailure) {
    const CheckResult ok = checkRegistry(roots);
    EXPECT_TRUE(ok.ok) << ok.detail;
    // The trial key is gone after a passing check.
    EXPECT_FALSE(roots.localMachine().keyExists("SOFTWARE\\TARN\\TOLVAR\\TOLVAR_SETUPTEST"));

    ::tolvar::testing::writeBytes(dir.file("plain"), "x");
    // A path under a regular file cannot be a folder, so opening fails. rfind with position 0
    // tests that the line starts with the NG prefix and the path.
    RegistryRoots unusable(dir.file("plain/registry"));
    const CheckResult broken = checkRegistry(unusable);
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(reportLine(broken).rfind("NG  ﾚｼﾞｽﾄﾘ: " + dir.file("plain/registry"), 0), 0u) << reportLine(broken);
}

// Run as the engines' account or root, as its advice for the mail login says.
TEST_F(SetupChecks, OnTheMachineTheChecksChangeNoStoresModeAndMakeNoFile) {
    namespace fs = std::filesystem;
    const fs::path machine = dir.path() / "machine";
    const fs::path account = dir.path() / "home" / ".local" / "state" / "tolvar";
    fs::create_directories(machine);
    // Makes HKLM.db with group sharing, whose 0660 mode must survive the checks.
    Registry(machine / "HKLM.db", Registry::Sharing::Group).setString("SOFTWARE\\TARN\\TOLVAR", "SmtpIp", "");
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(machine)) {
            const std::string name = entry.path().filename().string();
            // Side files that come and go with the store are left out of the comparison.
            if (!name.ends_with("-wal") && !name.ends_with("-shm")) names.insert(name);  // while the store is open
        }
        return names;
    };
    const std::set<std::string> before = files();

    // The appPath "/nonexistent/" makes the engine check fail, and the 2 s mail time-out keeps the
    // run short.
    SetupCheckOptions options{machine.string(), account.string(), "/nonexistent/", dir.path() / "run",
                              PlacesMode::Machine, 2s};
    const std::vector<CheckResult> results = runSetupChecks(options);
    ASSERT_FALSE(results.empty());
    EXPECT_TRUE(results.front().ok) << reportLine(results.front());
    EXPECT_EQ(fs::status(machine / "HKLM.db").permissions(), fs::perms(0660));
    EXPECT_EQ(files(), before);
    // The account's folder under home is never made, since the caller's store is opened only when
    // present.
    EXPECT_FALSE(fs::exists(dir.path() / "home"));

    // A machine without its store yet is told so, and gets none from the check.
    fs::remove_all(machine);
    fs::create_directories(machine);
    // With an empty machine folder, the registry line says "no store yet", and no later check
    // fills the folder.
    const std::vector<CheckResult> bare = runSetupChecks(options);
    EXPECT_FALSE(bare.front().ok);
    EXPECT_NE(bare.front().detail.find("no store yet"), std::string::npos) << reportLine(bare.front());
    EXPECT_TRUE(fs::is_empty(machine));
}

TEST_F(SetupChecks, SupervisorRunsATrialServiceAndLeavesNothing) {
    // An account-mode ServiceManager over the fixture's machine store, as runSetupChecks makes it.
    services::ServiceManager services(roots.localMachine());
    const CheckResult result = checkSupervisor(services);
    EXPECT_TRUE(result.ok) << result.detail;
    EXPECT_TRUE(services.list().empty());
    // The trial service logs to /dev/null, so no log file is left in the services folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("registry/services/TOLVAR_SETUPTEST.log"))) << "no log of it is left";
}

TEST_F(SetupChecks, ChannelCarriesANotice) {
    const CheckResult ok = checkChannel(dir.file("runtime"));
    EXPECT_TRUE(ok.ok) << ok.detail;
    ::tolvar::testing::writeBytes(dir.file("file"), "x");
    // A regular file as the runtime folder makes the channel fail.
    EXPECT_FALSE(checkChannel(dir.file("file")).ok);
}

TEST_F(SetupChecks, EngineBesideTheProgram) {
    const std::string appPath = dir.path().string() + "/";
    const CheckResult missing = checkEngine(appPath);
    EXPECT_FALSE(missing.ok);
    // The missing engine is named by its path; a shell script made executable then passes.
    EXPECT_NE(missing.detail.find(appPath + "Pingra"), std::string::npos);
    ::tolvar::testing::writeBytes(appPath + "Pingra", "#!/bin/sh\n");
    ::chmod((appPath + "Pingra").c_str(), 0755);
    EXPECT_TRUE(checkEngine(appPath).ok);
}

TEST_F(SetupChecks, MailServerMustGreetWithA2xxReply) {
    // No SmtpIp is set yet, so the check fails and points to the settings menu.
    EXPECT_FALSE(mail().ok);  // none set
    EXPECT_NE(mail().detail.find("ﾒｰﾙｻｰﾊﾞ設定"), std::string::npos);
    {
        // For a two-line greeting, the continuation line is skipped and the detail ends with the
        // last line, "220 ready".
        FakeMailServer server("220-mail.example.jp ESMTP\r\n220 ready\r\n", "");
        setMailServer("127.0.0.1", std::to_string(server.port()));
        const CheckResult result = mail();
        EXPECT_TRUE(result.ok) << result.detail;
        EXPECT_EQ(result.detail, "127.0.0.1:" + std::to_string(server.port()) + ": 220 ready");
    }
    {
        FakeMailServer server("554 no service\r\n", "");
        setMailServer("127.0.0.1", std::to_string(server.port()));
        // A 5xx greeting fails, with the server's line as the detail.
        EXPECT_EQ(mail().detail, "127.0.0.1:" + std::to_string(server.port()) + ": 554 no service");
    }
    {
        // A server that greets is no use while the engines send nothing: they take no mode from this text.
        FakeMailServer server("220 ready\r\n", "");
        setMailServer("127.0.0.1", std::to_string(server.port()));
        // SmtpTls "ssl" is rejected before any connection, with the text naming the accepted
        // modes.
        roots.localMachine().setString("SOFTWARE\\TARN\\TOLVAR", "SmtpTls", "ssl");
        const CheckResult result = mail();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.detail, "SmtpTls \"ssl\" names no protection: none, starttls or implicit");
        roots.localMachine().deleteValue("SOFTWARE\\TARN\\TOLVAR", "SmtpTls");
    }
    {
        FakeMailServer silent("", "");
        setMailServer("127.0.0.1", std::to_string(silent.port()));
        const auto started = std::chrono::steady_clock::now();
        // A silent server with 300 ms must give its result well within 3 s, so the deadline bounds
        // the read.
        const CheckResult result = mail(300ms);
        EXPECT_FALSE(result.ok);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        EXPECT_NE(result.detail.find("no greeting"), std::string::npos) << result.detail;
    }
    {
        // A refused connection fails the check.
        const tolvar::testing::RefusingPort refusing;
        setMailServer("127.0.0.1", std::to_string(refusing.port()));
        EXPECT_FALSE(mail().ok);
    }
    // Names under .invalid never resolve, so getaddrinfo fails.
    setMailServer("no-such-host.invalid", "25");
    EXPECT_FALSE(mail().ok);
}

TEST_F(SetupChecks, MailServerWithAUserMustTakeTheLoginOverTls) {
    tolvar::testing::SmtpTestServer server(MAIL_TEST_SCRIPTS, "smtp", {"--tls", "starttls"});
    setMailServer("localhost", std::to_string(server.port()));
    auto& registry = roots.localMachine();
    registry.setString("SOFTWARE\\TARN\\TOLVAR", "SmtpTls", "starttls");
    registry.setString("SOFTWARE\\TARN\\TOLVAR", "SmtpUser", "tim");
    // The CA file lets the STARTTLS handshake trust the test server's certificate.
    registry.setString("SOFTWARE\\TARN\\TOLVAR", "SmtpCaFile", server.certificatePath());
    registry.setString("SOFTWARE\\TARN\\TOLVAR", "SmtpPasswordFile", dir.file("pass"));
    ::tolvar::testing::writeBytes(dir.file("pass"), "tanstaaftanstaaf\n");
    ::chmod(dir.file("pass").c_str(), 0600);
    const CheckResult ok = mail();
    EXPECT_TRUE(ok.ok) << ok.detail;
    EXPECT_EQ(ok.detail, "localhost:" + std::to_string(server.port()) + ": logged in as tim");

    ::tolvar::testing::writeBytes(dir.file("pass"), "wrong\n");
    const CheckResult refused = mail();
    EXPECT_FALSE(refused.ok);
    // A wrong password gets a 535 refusal. messageCount 0 shows that logging in sends no mail.
    EXPECT_NE(refused.detail.find("535"), std::string::npos) << refused.detail;
    EXPECT_EQ(server.messageCount(), 0);
}

// An administrator runs TolvarTest but the engine's password file is the
// engine's account's alone: the line says whose it is and how to run the
// check as that account, after the greeting it could still check.
TEST_F(SetupChecks, MailLoginOfAnotherAccountNamesWhoMustCheckIt) {
    // Root is needed to chown the folders and to run the program as another user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another account";
    constexpr uid_t kNobody = 65534;
    ::chmod(dir.path().c_str(), 0755);
    const std::string pass = dir.file("pass");
    ::tolvar::testing::writeBytes(pass, "tanstaaftanstaaf\n");
    ::chmod(pass.c_str(), 0600);  // root's, as the engine's account's would be
    FakeMailServer server("220 ready\r\n", "");
    setMailServer("127.0.0.1", std::to_string(server.port()));
    auto& registry = roots.localMachine();
    registry.setString("SOFTWARE\\TARN\\TOLVAR", "SmtpTls", "starttls");
    registry.setString("SOFTWARE\\TARN\\TOLVAR", "SmtpUser", "tim");
    registry.setString("SOFTWARE\\TARN\\TOLVAR", "SmtpPasswordFile", pass);
    std::filesystem::create_directories(dir.file("runtime"));
    // The registry and runtime folders and their entries go to uid 65534 so the subprocess can
    // open its stores.
    for (const std::string& folder : {dir.file("registry"), dir.file("runtime")}) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
    }

    ::setenv("TOLVAR_REGISTRY_DIR", dir.file("registry").c_str(), 1);
    ::setenv("TOLVAR_RUNTIME_DIR", dir.file("runtime").c_str(), 1);
    // setpriv runs TolvarTest as uid and gid 65534 with no supplementary groups; the variables
    // point it at the temporary stores.
    const auto run = ::tolvar::testing::runTool(
        "setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", TOLVAR_TEST_PROGRAM});
    ::unsetenv("TOLVAR_REGISTRY_DIR");
    ::unsetenv("TOLVAR_RUNTIME_DIR");
    // The advice names the canonical program path, so the expected text is built from it.
    const std::string program = std::filesystem::canonical(TOLVAR_TEST_PROGRAM).string();
    EXPECT_NE(run.out.find("NG  ﾒｰﾙｻｰﾊﾞ: 127.0.0.1:" + std::to_string(server.port()) +
                           ": 220 ready; the login as tim was not checked: the password file " + pass +
                           " cannot be read by this account (Permission denied); run the check as root, the "
                           "account the engine runs as: sudo -u root " + program +
                           ", or as root: runuser -u root -- " + program + "\n"),
              std::string::npos)
        << run.out << run.err;
    // Exit status 1 means at least one check reported NG.
    EXPECT_EQ(run.exitStatus, 1);
}

TEST_F(SetupChecks, ProgramReportsEveryCheckAndFailsWhenOneFails) {
    using ::tolvar::testing::runTool;
    EXPECT_EQ(runTool(TOLVAR_TEST_PROGRAM, {"--help"}).exitStatus, 0);
    EXPECT_NE(runTool(TOLVAR_TEST_PROGRAM, {"--help"}).out.find("else ~/.local/state/tolvar/run"), std::string::npos);
    EXPECT_EQ(runTool(TOLVAR_TEST_PROGRAM, {"--version"}).out.rfind("TolvarTest (Tolvar) ", 0), 0u);
    const auto bad = runTool(TOLVAR_TEST_PROGRAM, {"--nonsense"});
    // An unknown option exits with 2 and prints the usage line on stderr.
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.err, "usage: TolvarTest [--window]\n");

    ::setenv("TOLVAR_REGISTRY_DIR", dir.file("registry").c_str(), 1);
    ::setenv("TOLVAR_RUNTIME_DIR", dir.file("runtime").c_str(), 1);
    const auto run = runTool(TOLVAR_TEST_PROGRAM, {});
    ::unsetenv("TOLVAR_REGISTRY_DIR");
    ::unsetenv("TOLVAR_RUNTIME_DIR");
    // The run exits with 1 because no mail server is set, while the registry, supervisor and
    // channel checks pass.
    EXPECT_EQ(run.exitStatus, 1);  // no mail server set
    EXPECT_NE(run.out.find("OK  ﾚｼﾞｽﾄﾘ: " + dir.file("registry") + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("OK  ｻｰﾋﾞｽ管理: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("OK  通知経路: " + dir.file("runtime") + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("NG  ﾒｰﾙｻｰﾊﾞ: "), std::string::npos) << run.out;
    // Only the presence of the engine line is checked, not whether it is OK or NG.
    EXPECT_NE(run.out.find("監視ﾌﾟﾛｸﾞﾗﾑ: "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tolvar::console
