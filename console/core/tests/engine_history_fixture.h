#pragma once
// A real engine on the test's clock, run in the test's process, that writes
// the machine's history as it watches application 1 (see the engine's own
// test fixture for the installation around it).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "history/incident_store.h"
#include "tests/support/engine_test_base.h"
#include "tests/support/engine_thread.h"
#include "tests/support/manual_engine_clock.h"

namespace tolvar::console::testing {

using namespace std::chrono_literals;

class EngineHistoryFixture : public monitor::testing::EngineTestBase {
protected:
    void startEngine() {
        monitor::EngineContext context{registry.databasePath(), (dir.path() / "app/").string(), runtime(), clock, {}, {}, {},
                                       dir.path() / "outbox"};
        engine.emplace(std::move(context), 1);
        ASSERT_TRUE(tolvar::testing::waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }));
        ASSERT_TRUE(clock.settle());
    }
    // Returns once the engine took the heartbeat and waits for the hang at the unstable time from now.
    bool beat(std::chrono::milliseconds unstable) {
        sender.send(monitor::testing::kName, channel::alive(false, static_cast<std::uint32_t>(unstable.count()), 0));
        const monitor::TimePoint hangDue = clock.now() + unstable;
        return clock.settleUntil([&](std::optional<monitor::TimePoint> deadline) { return deadline == hangDue; });
    }
    // Each hang: a heartbeat, the unstable time without one (detected), the
    // hang's length, a heartbeat that allows a long silence (recovered), ten
    // quiet minutes. Then the engine stops: its run is 3 966 s for 1, 5 and
    // 30 minutes of hangs.
    void hangAndStop(const std::vector<std::chrono::seconds>& lengths) {
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            ASSERT_TRUE(beat(kUnstable));
            clock.advance(kUnstable);
            ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value()) << "hang " << i;
            clock.advance(lengths[i]);
            ASSERT_TRUE(beat(kQuiet));
            ASSERT_TRUE(nextNotice(channel::MessageKind::Notice).has_value()) << "recovery " << i;
            clock.advance(10min);
        }
        EXPECT_EQ(engine->stop(), 0);  // its recorder writes the stop before the engine is gone
    }
    std::string historyPath() const { return historyPathBeside(registry.databasePath()); }

    static constexpr std::chrono::milliseconds kUnstable = 2s, kQuiet = 20min;
    monitor::testing::ManualEngineClock clock;
    std::optional<monitor::testing::EngineThread> engine;
};

}  // namespace tolvar::console::testing
