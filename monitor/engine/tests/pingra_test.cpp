// Pingra's command line: registering and removing the service of an
// application, as the console calls it, and the service's life through the
// service tool.
#include <gtest/gtest.h>

#include "tests/support/engine_fixture.h"

namespace tolvar::monitor {
namespace {

// Every test starts from settings holding entries 5 and 1, written in the constructor. The test
// fails afterwards if any sanitizer report was collected.
class PingraTest : public ::testing::Test, public testing::Installation {
protected:
    PingraTest() { writeSettings({{5, "s", "", logFolder(), {}}, {1, "s", "", logFolder(), {}}}); }
    // Runs the service tool, so that its printed state lines and exit status can be checked.
    ProcessResult sc(std::vector<std::string> args) { return run(std::move(args), TOLVAR_SC_PROGRAM); }
    void TearDown() override { EXPECT_EQ(sanitizerReports(), ""); }
};

// The service name pads the id to four digits, so 5 becomes TOLVARAPP0005. The registered command
// runs Pingra with --service and the bare id, and a new service is Stopped.
TEST_F(PingraTest, RegistersRunsAndRemovesTheServiceOfAnApplication) {
    ASSERT_TRUE(pingraRun({"-i", "5"}).succeeded());
    auto command = manager.command("TOLVARAPP0005");
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(*command, (std::vector<std::string>{pingra(), "--service", "5"}));
    EXPECT_EQ(manager.query("TOLVARAPP0005")->currentState, services::ServiceState::Stopped);
    EXPECT_TRUE(pingraRun({"-i", "5"}).succeeded()) << "registering again is no failure";

    // Running is expected as soon as start returns, but the engine's start line reaches the
    // journal later, hence the wait.
    manager.start("TOLVARAPP0005");
    EXPECT_EQ(manager.query("TOLVARAPP0005")->currentState, services::ServiceState::Running);
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました (TOLVARAPP0005"); }));

    // Removal fails while the service runs. The output names the service, and the registration
    // stays.
    auto refused = pingraRun({"-u", "5"});
    EXPECT_FALSE(refused.succeeded()) << "a running service is not removed under it";
    EXPECT_NE(refused.output.find("TOLVARAPP0005"), std::string::npos);
    EXPECT_TRUE(manager.query("TOLVARAPP0005").has_value());

    manager.stop("TOLVARAPP0005");
    // The state is polled, since the stop may complete only after the call returns.
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return manager.query("TOLVARAPP0005")->currentState == services::ServiceState::Stopped; }));
    EXPECT_TRUE(journalHas("監視ｻｰﾋﾞｽを停止しました"));

    EXPECT_TRUE(pingraRun({"-u", "5"}).succeeded());
    EXPECT_FALSE(manager.query("TOLVARAPP0005").has_value());
    // Removing a service that no longer exists exits with status 1.
    EXPECT_EQ(pingraRun({"-u", "5"}).exitStatus, 1);
}

TEST_F(PingraTest, TakesTheCommandLineAsTheConsoleBuildsIt) {
    // Ids longer than four digits are not cut: 12345 gives TOLVARAPP12345.
    EXPECT_TRUE(pingraRun({"-i 12"}).succeeded()) << "the switch and id in one piece";
    EXPECT_TRUE(pingraRun({"-i", "12345"}).succeeded());
    EXPECT_EQ(manager.list(), (std::vector<std::string>{"TOLVARAPP0012", "TOLVARAPP12345"}));
    // Each malformed line exits with status 2 and the usage text: a missing, empty, non-numeric or
    // negative id, an unknown switch, an extra argument, no argument, or a bare --service. None
    // registers anything, as the count checked below shows.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"-i"}, {"-i", ""}, {"-i", "x1"}, {"-i", "-3"}, {"-x", "1"}, {"-i", "1", "2"}, {}, {"--service"}}) {
        auto result = pingraRun(bad);
        EXPECT_EQ(result.exitStatus, 2) << (bad.empty() ? "(none)" : bad[0]);
        EXPECT_NE(result.output.find("usage: Pingra"), std::string::npos);
    }
    EXPECT_EQ(manager.list().size(), 2u);
    // --help succeeds and mentions RestartCommand, and the --version output begins with "Pingra
    // (Tolvar) ".
    auto help = pingraRun({"--help"});
    EXPECT_TRUE(help.succeeded());
    EXPECT_NE(help.output.find("RestartCommand"), std::string::npos);
    EXPECT_EQ(pingraRun({"--version"}).output.rfind("Pingra (Tolvar) ", 0), 0u);
}

TEST_F(PingraTest, CycleThroughTheServiceTool) {
    ASSERT_TRUE(pingraRun({"-i", "1"}).succeeded());
    // The lowercase name finds the service. Each command prints the state it reached, list adds
    // the name and a tab, and querying after removal exits with status 1.
    EXPECT_EQ(sc({"query", "tolvarapp0001"}).output, "1 STOPPED\n");
    EXPECT_EQ(sc({"start", "TOLVARAPP0001"}).output, "4 RUNNING\n");
    EXPECT_EQ(sc({"query", "TOLVARAPP0001"}).output, "4 RUNNING\n");
    EXPECT_EQ(sc({"list"}).output, "TOLVARAPP0001\t4 RUNNING\n");
    EXPECT_EQ(sc({"pause", "TOLVARAPP0001"}).output, "7 PAUSED\n");
    EXPECT_EQ(sc({"continue", "TOLVARAPP0001"}).output, "4 RUNNING\n");
    EXPECT_EQ(sc({"stop", "TOLVARAPP0001"}).output, "1 STOPPED\n");
    ASSERT_TRUE(pingraRun({"-u", "1"}).succeeded());
    EXPECT_EQ(sc({"query", "TOLVARAPP0001"}).exitStatus, 1);
}

}  // namespace
}  // namespace tolvar::monitor
