// What a local row shows from its engine's status file and its service.
#include <gtest/gtest.h>

#include "console/core/local_engine_state.h"

namespace tolvar::console {
namespace {

using channel::EngineRunState;

TEST(LocalEngineState, TheEngineSaysUnlessItHasNotYetSpokenOrHasStopped) {
    struct Case {
        std::optional<EngineRunState> file;  // nullopt: no status file
        bool serviceRunning;
        EngineRunState shown;
    };
    const Case cases[] = {
        {std::nullopt, false, EngineRunState::Stopped},
        {std::nullopt, true, EngineRunState::Waiting},
        // The last word of an engine before this one, which has not written yet.
        {EngineRunState::Stopped, true, EngineRunState::Waiting},
        {EngineRunState::Stopped, false, EngineRunState::Stopped},
        {EngineRunState::Watching, true, EngineRunState::Watching},
        {EngineRunState::Hung, true, EngineRunState::Hung},
        {EngineRunState::RestartPending, true, EngineRunState::RestartPending},
        // Killed, and nobody started it again (or not yet).
        {EngineRunState::Gone, false, EngineRunState::Gone},
        {EngineRunState::Gone, true, EngineRunState::Gone},
    };
    for (const Case& c : cases) {
        std::optional<channel::EngineStatus> file;
        if (c.file) file = channel::EngineStatus{.state = *c.file};
        EXPECT_EQ(localRunState(file, c.serviceRunning), c.shown)
            << (c.file ? channel::runStateName(*c.file) : "none") << " running " << c.serviceRunning;
    }
}

TEST(LocalEngineState, NotAnsweringAreTheHungAndTheLost) {
    for (auto state : {EngineRunState::Hung, EngineRunState::RestartPending, EngineRunState::Restarted, EngineRunState::Gone})
        EXPECT_TRUE(isNotAnswering(state)) << channel::runStateName(state);
    for (auto state : {EngineRunState::Waiting, EngineRunState::Watching, EngineRunState::Stopped})
        EXPECT_FALSE(isNotAnswering(state)) << channel::runStateName(state);
}

}  // namespace
}  // namespace tolvar::console
