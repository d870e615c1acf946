/*
 * Runs the Pingra program and the service tool as child processes against a service registry in a
 * fresh temporary directory, then checks what they registered, started, stopped and removed. The
 * checks go through a ServiceManager opened on that same registry. Service logs are read back from
 * the directory's services folder. Any service a test leaves running is killed when its fixture
 * ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.h"
#include "platform/services.h"
#include "platform/tests/temp_dir.h"
#include "platform/tests/wait_for.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;

class PingraTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the registry gets its path directly; the
    // variable is set here for whatever reads it after construction.
    PingraTest() { ::setenv("TOLVAR_REGISTRY_DIR", dir.path().c_str(), 1); }
    ~PingraTest() override {
        for (const auto& [name, status] : manager.queryAll()) {
            // A negative pid signals the whole process group that pid leads, so children of the
            // service die too; only positive pids are used, since 0 or -1 would hit the test's own
            // group or every process.
            if (status.pid > 0) ::kill(-status.pid, SIGKILL);
        }
        ::unsetenv("TOLVAR_REGISTRY_DIR");
    }

    // Prepends the program path and gives each run ten seconds.
    static ProcessResult pingra(std::vector<std::string> args) {
        args.insert(args.begin(), PINGRA_PROGRAM);
        return runProcess(args, 10s);
    }

    std::string serviceLog(const std::string& name) {
        return testing::readBytes((dir.path() / "services" / (name + ".log")).string());
    }

    testing::TempDir dir;
    Registry registry{(dir.path() / "HKLM.db").string()};
    ServiceManager manager{registry};
};

// Id 5 becomes TOLVARAPP0005. Installing twice succeeds. Removal is refused while the service
// runs. After a stop, removal succeeds, and a further removal of the now absent service exits with
// 1.
TEST_F(PingraTest, RegistersRunsAndRemovesTheServiceOfAnApplication) {
    ASSERT_TRUE(pingra({"-i", "5"}).succeeded());
    auto command = manager.command("TOLVARAPP0005");
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(std::filesystem::path((*command)[0]).filename(), "Pingra");
    EXPECT_EQ(manager.query("TOLVARAPP0005")->currentState, ServiceState::Stopped);
    EXPECT_TRUE(pingra({"-i", "5"}).succeeded()) << "registering again is no failure";

    manager.start("TOLVARAPP0005");
    EXPECT_EQ(manager.query("TOLVARAPP0005")->currentState, ServiceState::Running);
    // The service writes its log on its own schedule, so the test polls instead of reading once.
    ASSERT_TRUE(testing::waitFor([&] { return serviceLog("TOLVARAPP0005") == "Pingra: watching TOLVARAPP0005\n"; }));

    auto refused = pingra({"-u", "5"});
    EXPECT_FALSE(refused.succeeded()) << "a running service is not removed under it";
    EXPECT_NE(refused.output.find("TOLVARAPP0005"), std::string::npos);
    EXPECT_TRUE(manager.query("TOLVARAPP0005").has_value());

    manager.stop("TOLVARAPP0005");
    ASSERT_TRUE(testing::waitFor([&] { return manager.query("TOLVARAPP0005")->currentState == ServiceState::Stopped; }));
    EXPECT_EQ(serviceLog("TOLVARAPP0005"), "Pingra: watching TOLVARAPP0005\nPingra: stopped TOLVARAPP0005\n");

    EXPECT_TRUE(pingra({"-u", "5"}).succeeded());
    EXPECT_FALSE(manager.query("TOLVARAPP0005").has_value());
    // Exit status 1 marks a missing service, apart from the 2 that bad arguments give.
    EXPECT_EQ(pingra({"-u", "5"}).exitStatus, 1);
}

// Ids are padded to at least four digits, so 12 gives TOLVARAPP0012 and 12345 stays
// TOLVARAPP12345. Every malformed command line exits with 2, and the unchanged count afterwards
// shows none of them registered anything.
TEST_F(PingraTest, TakesTheCommandLineAsTheConsoleBuildsIt) {
    EXPECT_TRUE(pingra({"-i 12"}).succeeded()) << "the switch and id in one piece";
    EXPECT_TRUE(pingra({"-i", "12345"}).succeeded());
    EXPECT_EQ(manager.list(), (std::vector<std::string>{"TOLVARAPP0012", "TOLVARAPP12345"}));
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"-i"}, {"-i", ""}, {"-i", "x1"}, {"-i", "-3"}, {"-x", "1"}, {"-i", "1", "2"}, {}}) {
        EXPECT_EQ(pingra(bad).exitStatus, 2) << (bad.empty() ? "(none)" : bad[0]);
    }
    EXPECT_EQ(manager.list().size(), 2u);
}

// The service tool prints the state's number and name. A lowercase name finds the same service.
// After removal, a query exits with 1.
TEST_F(PingraTest, CycleThroughTheServiceTool) {
    auto sc = [](std::vector<std::string> args) {
        args.insert(args.begin(), TOLVAR_SC_PROGRAM);
        return runProcess(args, 20s);
    };
    ASSERT_TRUE(pingra({"-i", "1"}).succeeded());
    EXPECT_EQ(sc({"query", "tolvarapp0001"}).output, "1 STOPPED\n");
    EXPECT_EQ(sc({"start", "TOLVARAPP0001"}).output, "4 RUNNING\n");
    EXPECT_EQ(sc({"query", "TOLVARAPP0001"}).output, "4 RUNNING\n");
    EXPECT_EQ(sc({"list"}).output, "TOLVARAPP0001\t4 RUNNING\n");
    EXPECT_EQ(sc({"pause", "TOLVARAPP0001"}).output, "7 PAUSED\n");
    EXPECT_EQ(sc({"continue", "TOLVARAPP0001"}).output, "4 RUNNING\n");
    EXPECT_EQ(sc({"stop", "TOLVARAPP0001"}).output, "1 STOPPED\n");
    ASSERT_TRUE(pingra({"-u", "1"}).succeeded());
    auto gone = sc({"query", "TOLVARAPP0001"});
    EXPECT_EQ(gone.exitStatus, 1);
}

}  // namespace
}  // namespace tolvar
