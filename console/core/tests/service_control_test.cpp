#include <gtest/gtest.h>
#include <signal.h>

#include "console/core/clsGlobFun.h"
#include "console/core/clsNtSrvControl.h"
#include "console/core/tests/registry_fixture.h"
#include "platform/numbered_error.h"
#include "platform/services.h"
#include "platform/tests/wait_for.h"

namespace tolvar::console {
namespace {

using namespace std::chrono_literals;

class ServiceControl : public testing::FreshRegistry {
protected:
    ~ServiceControl() override {
        for (const auto& [name, status] : manager().queryAll()) {
            if (status.pid > 0) ::kill(-status.pid, SIGKILL);
        }
    }

    ServiceManager manager() { return ServiceManager(hklm()); }

    void createLoop(const std::string& name, const std::string& trap = "") {
        manager().create(name, {"/bin/sh", "-c", trap + "echo ready; while :; do sleep 0.05; done"},
                         dir.file(name + ".log"));
    }

    // Once the script has run its first line, its trap is in place.
    bool ready(const std::string& name) {
        return tolvar::testing::waitFor([&] { return tolvar::testing::readBytes(dir.file(name + ".log")) == "ready\n"; });
    }

    clsNtSrvControl control;
};

TEST_F(ServiceControl, StatesAreFoundWhateverTheCaseOfTheName) {
    createLoop("TOLVARAPP0001");
    createLoop("TOLVARAPP0002");
    EXPECT_EQ(control.GetServiceStatus("tolvarapp0001"), 1);
    EXPECT_EQ(control.GetServiceStatus("TOLVARAPP0003"), -1);

    control.ServiceStart("TolvarApp0002");
    EXPECT_EQ(control.GetServiceStatus("TOLVARAPP0002"), 4);
    ServiceStateCollection all = control.GetAllServiceStatus();
    EXPECT_EQ(all.Count(), 2u);
    EXPECT_EQ(all.Item("tolvarapp0002"), 4);
    EXPECT_EQ(all.Item("TOLVARAPP0001"), 1);
    EXPECT_EQ(all.Item("TOLVARAPP0009"), std::nullopt);

    EXPECT_EQ(clsGlobFun::instance().CheckServiceStatus("TOLVARAPP0001"), 1);
    EXPECT_EQ(clsGlobFun::instance().CheckServiceStatus("tolvarapp0002"), 3);
    EXPECT_EQ(clsGlobFun::instance().CheckServiceStatus("TOLVARAPP0003"), 0);

    control.ServicePause("TOLVARAPP0002");
    EXPECT_EQ(control.GetServiceStatus("TOLVARAPP0002"), 7);
    EXPECT_EQ(clsGlobFun::instance().CheckServiceStatus("TOLVARAPP0002"), 1);

    // Services of a type outside the filter are not listed.
    control.ServiceType = 0x20;
    EXPECT_EQ(control.GetServiceStatus("TOLVARAPP0002"), -1);
    EXPECT_EQ(control.GetAllServiceStatus().Count(), 0u);
}

TEST(ServiceStateSummary, MapsEveryState) {
    for (auto [state, summary] : std::vector<std::pair<int, int>>{
             {-1, 0}, {1, 1}, {2, 3}, {3, 1}, {4, 3}, {5, 0}, {6, 1}, {7, 1}}) {
        EXPECT_EQ(clsGlobFun::SummariseServiceState(state), summary) << state;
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
    manager().create("Broken", {dir.file("no-such-program")});
    EXPECT_THROW(control.ServiceStart("Broken"), NumberedError);
    EXPECT_EQ(control.GetServiceStatus("Broken"), 1);
}

TEST_F(ServiceControl, StopWaitsThroughTheCheckPointsUntilStopped) {
    createLoop("Slow", "trap '' TERM; ");
    hklm().setDWord(manager().keyOf("Slow"), "StopTimeout", 700);
    control.ServiceStart("Slow");
    ASSERT_TRUE(ready("Slow"));
    auto begin = std::chrono::steady_clock::now();
    control.ServiceStop("slow");
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 600ms) << "returned before the service ended";
    EXPECT_EQ(control.GetServiceStatus("Slow"), 1);

    // Stopping what does not run, or does not exist, is silent.
    control.ServiceStop("Slow");
    control.ServiceStop("Nothing");
    control.ServicePause("Nothing");
}

}  // namespace
}  // namespace tolvar::console
