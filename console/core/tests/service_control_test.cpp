/*
 * Drives the console's service-control wrapper and the service summary against a real
 * ServiceManager in a fresh test context. Each service is a shell loop started as a real process.
 * Lookups ignore the case of the name and are filtered by the control's ServiceType. Failures come
 * back as NumberedError values carrying a number, a source and a description.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "console/core/clsGlobFun.h"
#include "console/core/clsNtSrvControl.h"
#include "tests/support/console_test_context.h"
#include "platform/numbered_error.h"
#include "services/service_manager.h"
#include "tests/support/wait_for.h"

namespace tolvar::console {
namespace {

using namespace std::chrono_literals;

class ServiceControl : public testing::FreshContext {
protected:
    // Cleans up whatever a test left running: the keeper process, and through a negative pid the
    // whole process group of each service, so the shell's sleep children die with it.
    ~ServiceControl() override {
        for (const auto& [name, status] : manager().queryAll()) {
            if (status.keeperPid > 0) ::kill(status.keeperPid, SIGKILL);
            if (status.pid > 0) ::kill(-status.pid, SIGKILL);
        }
    }

    services::ServiceManager& manager() { return console.services; }

    // The script writes "ready" once and then loops every 0.05 s. Any trap text is placed before
    // the echo, so the trap is set by the time "ready" appears.
    void createLoop(const std::string& name, const std::string& trap = "") {
        manager().create(name, {"/bin/sh", "-c", trap + "echo ready; while :; do sleep 0.05; done"},
                         dir.file(name + ".log"));
    }

    // Once the script has run its first line, its trap is in place.
    bool ready(const std::string& name) {
        // Polls until the service's log holds exactly that first line, or waitFor gives up.
        return tolvar::testing::waitFor([&] { return tolvar::testing::readBytes(dir.file(name + ".log")) == "ready\n"; });
    }

    // Both objects work on the fixture's own service manager and context, so they see the services
    // the test creates.
    clsNtSrvControl control{console.services};
    clsGlobFun globFun{console.context};
};

TEST_F(ServiceControl, StatesAreFoundWhateverTheCaseOfTheName) {
    createLoop("TOLVARAPP0001");
    createLoop("TOLVARAPP0002");
    // A service created in upper case is found by its lower-case name; an unknown name gives
    // nullopt rather than an error.
    EXPECT_EQ(control.GetServiceStatus("tolvarapp0001"), services::ServiceState::Stopped);
    EXPECT_EQ(control.GetServiceStatus("TOLVARAPP0003"), std::nullopt);

    control.ServiceStart("TolvarApp0002");
    EXPECT_EQ(control.GetServiceStatus("TOLVARAPP0002"), services::ServiceState::Running);
    // The collection's Item lookup also ignores case, and returns nullopt for a name it does not
    // hold.
    ServiceStateCollection all = control.GetAllServiceStatus();
    EXPECT_EQ(all.Count(), 2u);
    EXPECT_EQ(all.Item("tolvarapp0002"), services::ServiceState::Running);
    EXPECT_EQ(all.Item("TOLVARAPP0001"), services::ServiceState::Stopped);
    EXPECT_EQ(all.Item("TOLVARAPP0009"), std::nullopt);

    // Stopped summarises as Installed, Running as Running, and an absent service as NotInstalled.
    EXPECT_EQ(globFun.CheckServiceStatus("TOLVARAPP0001"), ServiceSummary::Installed);
    EXPECT_EQ(globFun.CheckServiceStatus("tolvarapp0002"), ServiceSummary::Running);
    EXPECT_EQ(globFun.CheckServiceStatus("TOLVARAPP0003"), ServiceSummary::NotInstalled);

    control.ServicePause("TOLVARAPP0002");
    // A paused service summarises as Installed, not Running.
    EXPECT_EQ(control.GetServiceStatus("TOLVARAPP0002"), services::ServiceState::Paused);
    EXPECT_EQ(globFun.CheckServiceStatus("TOLVARAPP0002"), ServiceSummary::Installed);

    // Services of a type outside the filter are not listed.
    control.ServiceType = 0x20;
    // With the type filter changed, the same running service is neither found by name nor listed.
    EXPECT_EQ(control.GetServiceStatus("TOLVARAPP0002"), std::nullopt);
    EXPECT_EQ(control.GetAllServiceStatus().Count(), 0u);
}

TEST(ServiceStateSummary, MapsEveryStateToTheStoredBits) {
    using S = services::ServiceState;
    // 0 means absent, 1 installed and 3 running. StartPending counts as running, StopPending and
    // PausePending as installed, and ContinuePending as absent.
    for (auto [state, bits] : std::vector<std::pair<std::optional<S>, int>>{
             {std::nullopt, 0}, {S::Stopped, 1}, {S::StartPending, 3}, {S::StopPending, 1}, {S::Running, 3},
             {S::ContinuePending, 0}, {S::PausePending, 1}, {S::Paused, 1}}) {
        EXPECT_EQ(static_cast<int>(clsGlobFun::SummariseServiceState(state)), bits);
    }
}

TEST_F(ServiceControl, StartOfAnUnknownServiceRaises50001AndStartsNothing) {
    try {
        control.ServiceStart("TOLVARAPP0042");
        FAIL() << "no error";
    } catch (const NumberedError& e) {
        EXPECT_EQ(e.number(), 50001);
        EXPECT_EQ(e.source(), "ServiceStart");
        EXPECT_EQ(e.description(), "Invalid ServiceName of TOLVARAPP0042");
    }
    // A service whose program does not exist fails to start with a NumberedError, and its state
    // stays Stopped.
    manager().create("Broken", {dir.file("no-such-program")});
    EXPECT_THROW(control.ServiceStart("Broken"), NumberedError);
    EXPECT_EQ(control.GetServiceStatus("Broken"), services::ServiceState::Stopped);
}

TEST_F(ServiceControl, StopWaitsThroughTheCheckPointsUntilStopped) {
    // The trap makes the shell ignore TERM, and StopTimeout is set to 700. Stopping therefore
    // lasts about the timeout; the 600 ms bound leaves 100 ms of slack.
    createLoop("Slow", "trap '' TERM; ");
    hklm().setDWord(manager().keyOf("Slow"), "StopTimeout", 700);
    control.ServiceStart("Slow");
    // Waiting for "ready" makes sure the trap is in place before the stop; otherwise TERM could
    // end the shell early and the timing check would prove nothing.
    ASSERT_TRUE(ready("Slow"));
    auto begin = std::chrono::steady_clock::now();
    control.ServiceStop("slow");
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 600ms) << "returned before the service ended";
    EXPECT_EQ(control.GetServiceStatus("Slow"), services::ServiceState::Stopped);

    // Stopping what does not run, or does not exist, is silent.
    control.ServiceStop("Slow");
    control.ServiceStop("Nothing");
    control.ServicePause("Nothing");
}

}  // namespace
}  // namespace tolvar::console
