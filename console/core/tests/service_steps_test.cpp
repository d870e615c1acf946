/*
 * Checks the two pure planning helpers: ServiceSteps turns the wish to enable plus the current
 * summary into an ordered list of steps, and EngineCommand builds the argument vector for a
 * register or unregister step.
 */
#include <gtest/gtest.h>

#include "console/core/service_steps.h"

namespace tolvar::console {
namespace {

// Enabling a running service restarts it with Stop then Start. Disabling stops it before
// unregistering. A disabled service that is not installed needs no steps.
TEST(ServiceSteps, FollowTheStateOfTheService) {
    using enum ServiceStep;
    struct Case {
        bool enable;
        ServiceSummary state;
        std::vector<ServiceStep> steps;
    };
    const Case cases[] = {
        {true, ServiceSummary::NotInstalled, {Register, Start}},
        {true, ServiceSummary::Installed, {Start}},
        {true, ServiceSummary::Running, {Stop, Start}},
        {false, ServiceSummary::NotInstalled, {}},
        {false, ServiceSummary::Installed, {Unregister}},
        {false, ServiceSummary::Running, {Stop, Unregister}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceSteps(c.enable, c.state), c.steps) << c.enable << static_cast<int>(c.state);
    }
}

TEST(EngineCommand, SwitchAndOptionAreArgumentsOfTheirOwn) {
    // Path, switch and option are separate argv elements. A path with a space stays one argument,
    // with no quoting.
    EXPECT_EQ(EngineCommand("/opt/tolvar/Pingra", ServiceStep::Register, "12"),
              (std::vector<std::string>{"/opt/tolvar/Pingra", "-i", "12"}));
    EXPECT_EQ(EngineCommand("/opt/tolvar/Pingra", ServiceStep::Unregister, "3"),
              (std::vector<std::string>{"/opt/tolvar/Pingra", "-u", "3"}));
    // An empty option adds no element after the switch.
    EXPECT_EQ(EngineCommand("/a b/Pingra", ServiceStep::Register, ""), (std::vector<std::string>{"/a b/Pingra", "-i"}))
        << "an empty option adds nothing after the switch";
}

}  // namespace
}  // namespace tolvar::console
