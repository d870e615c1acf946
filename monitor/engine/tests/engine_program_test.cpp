// The engine as the program it is: the service supervisor starts Pingra,
// signals reach the process, its supervisor starts a killed engine again,
// and the process's own memory is measured. Real time, kept short.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "tests/support/engine_test_base.h"
#include "platform/reload_cause.h"
#include "tests/support/loopback.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using testing::kName;
using tolvar::testing::waitFor;

// The fixture runs Pingra under the service manager. Before each test, pingraRun with -i 1 must
// succeed; the test for Id 9 does the same before it starts TOLVARAPP0009. TearDown stops every
// listed service and then requires empty sanitizer reports.
class PingraEngineTest : public testing::EngineTestBase {
protected:
    PingraEngineTest() { EXPECT_TRUE(pingraRun({"-i", "1"}).succeeded()); }

    // SIGKILL to the engine; true once its supervisor has started another.
    bool killAndSeeItStartedAgain() {
        // Records the current pid, so that a new engine can be told apart from the one that was
        // killed.
        const pid_t killed = pidOf(kName);
        ::kill(killed, SIGKILL);
        // Succeeds once pidOf names a live process with a different pid within 10 s. A zero or
        // negative pid in the gap between the death and the restart counts as not yet.
        return waitFor([&] {
            const pid_t now = pidOf(kName);
            return now > 0 && now != killed;
        }, 10s);
    }

    // The services are stopped before the reports are read, because a sanitizer writes its leak
    // report only when the process ends.
    void TearDown() override {
        for (const std::string& name : manager.list()) {
            try {
                // A ServiceError is swallowed, so one refused stop does not skip the remaining
                // services.
                manager.stop(name);  // a leak report comes at the end
            } catch (const services::ServiceError&) {
            }
        }
        // The result of this wait is not asserted. The reports are read once every service is
        // stopped or its wait has timed out.
        for (const std::string& name : manager.list())
            waitFor([&] { return manager.query(name)->currentState == services::ServiceState::Stopped; });
        EXPECT_EQ(sanitizerReports(), "");
    }

    void startEngine() {
        manager.start(kName);
        ASSERT_TRUE(waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }));
    }
    // Sends one heartbeat with the restart flag, the unstable time and the delay, as milliseconds
    // in these tests.
    void beat(bool restart, std::uint32_t unstableMs, std::uint32_t delayMs) {
        sender.send(kName, channel::alive(restart, unstableMs, delayMs));
    }
};

TEST_F(PingraEngineTest, ReadsItsSettingsOnSighupAndStopsWithinASecond) {
    startEngine();
    ::kill(pidOf(kName), SIGHUP);
    ASSERT_TRUE(waitFor([&] { return journalHas("設定を読み直しました (SIGHUP)"); }));
    // The reload must leave the service running rather than restart or end it.
    EXPECT_EQ(manager.query(kName)->currentState, services::ServiceState::Running);

    manager.stop(kName);
    // The clock starts only after stop() has returned, so the stop is measured from the request to
    // the Stopped state.
    const auto stopping = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return manager.query(kName)->currentState == services::ServiceState::Stopped; }));
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
    const std::string end = journal();
    // Takes the text after the last tab, which is the message of the last journal line. Journal
    // lines end in CRLF.
    EXPECT_EQ(end.substr(end.rfind("\t") + 1), "監視ｻｰﾋﾞｽを停止しました\r\n") << "the last line";
}

TEST_F(PingraEngineTest, TakesTheFirstWaitOfAMailRetryFromItsEnvironment) {
    // SMTP is pointed at a port that refuses, so every send fails and a retry is journaled.
    const tolvar::testing::RefusingPort closed;
    setRegistry("SmtpPort", std::to_string(closed.port()));
    startEngine();
    // The retry wait expected in the journal is 200 ms, the same number as this heartbeat's
    // unstable time.
    beat(false, 200, 0);
    EXPECT_TRUE(waitFor([&] { return journalHas("ﾒｰﾙの送信に失敗しました。200 ms 後に再送します"); })) << journal();
}

TEST_F(PingraEngineTest, KilledAndStartedAgainItMailsOneHangOnceAndLosesNoLine) {
    startEngine();
    beat(false, 300, 0);
    // Exactly one mail for the hang must arrive before the engine is killed.
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s));
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾒｰﾙを送信しました"); }));
    const std::string before = journal();

    // Its supervisor starts it again after a second.
    ASSERT_TRUE(killAndSeeItStartedAgain());
    // The supervisor's log records the death by SIGKILL and a restart after 1 s.
    EXPECT_NE(serviceLog(kName).find("ended unasked (killed by signal SIGKILL); it starts again in 1 s"), std::string::npos)
        << serviceLog(kName);
    // The restarted engine must take over the earlier hang as its state.
    ASSERT_TRUE(waitFor([&] { return journalHas("前回の状態を引き継ぎました (ﾄﾙﾊﾞｰ"); }));
    // A carried-over hang mailed as if it were new would show up within this window as a second
    // message.
    std::this_thread::sleep_for(900ms);  // three unstable times
    EXPECT_EQ(smtp.messageCount(), 1) << "the hang was mailed before the kill";
    // rfind(before, 0) == 0 means the journal still begins with the whole text from before the
    // kill.
    EXPECT_EQ(journal().rfind(before, 0), 0u) << "the lines before the kill are all there";

    beat(false, 300, 0);
    // A fresh heartbeat ends the hang, and the plain notice's text is compared exactly.
    auto recovered = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->c, "応答が戻りました。");
}

TEST_F(PingraEngineTest, AMailPostedWhileTheServerIsDownArrivesOnceAfterTheEngineWasKilled) {
    const tolvar::testing::RefusingPort closed;
    setRegistry("SmtpPort", std::to_string(closed.port()));
    startEngine();
    beat(false, 300, 0);
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾒｰﾙの送信に失敗しました"); })) << journal();

    ASSERT_TRUE(killAndSeeItStartedAgain());
    // The mail that failed before the kill must be picked up from the outbox by the new process.
    ASSERT_TRUE(waitFor([&] { return journalHas("送信待ちのﾒｰﾙ 1 件を引き継ぎました"); })) << journal();
    setRegistry("SmtpPort", std::to_string(smtp.port()));  // the server comes up
    ::sigqueue(pidOf(kName), SIGHUP, sigval{.sival_int = static_cast<int>(ReloadCause::RegistryChanged)});
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s)) << journal();
    // The recorded message must carry a Message-ID header.
    EXPECT_NE(smtp.recorded(1, "eml").find("Message-ID: <"), std::string::npos);
    const auto outbox = dir.path() / "registry" / "outbox" / kName;
    // The mail's file under registry/outbox/<name> must be gone once it has been delivered.
    EXPECT_TRUE(waitFor([&] { return std::filesystem::is_empty(outbox); }));
    // One more second shows that no second delivery of the same mail follows.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(smtp.messageCount(), 1);
    EXPECT_EQ(journal().find("NO FROM ADDRESS"), std::string::npos) << "tried before the registry was read";
}

TEST_F(PingraEngineTest, AnApplicationMissingFromTheSettingsEndsWithAClearError) {
    // Without settings for Id 9, the engine exits with status 1 and names both the service and the
    // missing Id.
    auto result = pingraRun({"--service", "9"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("TOLVARAPP0009"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("no application with Id 9"), std::string::npos) << result.output;

    ASSERT_TRUE(pingraRun({"-i", "9"}).succeeded());
    try {
        manager.start("TOLVARAPP0009");  // a supervisor that sees it end at once refuses the start
    } catch (const services::ServiceError&) {
    }
    // Whether or not start() threw, the service must end up Stopped and its log must hold the same
    // error.
    EXPECT_TRUE(waitFor([&] { return manager.query("TOLVARAPP0009")->currentState == services::ServiceState::Stopped; }));
    EXPECT_TRUE(waitFor([&] { return serviceLog("TOLVARAPP0009").find("no application with Id 9") != std::string::npos; }));
}

TEST_F(PingraEngineTest, ASecondEngineForTheSameApplicationRefusesToStart) {
    startEngine();
    // A second engine for Id 1 started while the first still runs.
    const auto second = pingraRun({"--service", "1"});
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_NE(second.output.find("TOLVARAPP0001 is watched by another engine already"), std::string::npos)
        << second.output;
    EXPECT_TRUE(journalHas("別の監視ｻｰﾋﾞｽが既にこのｱﾌﾟﾘｹｰｼｮﾝを監視しているため終了します")) << journal();

    // The first watches alone: one hang, one mail.
    beat(false, 300, 0);
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s));
    // Half a second more shows that no second process mailed the same hang.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(smtp.messageCount(), 1);
    EXPECT_EQ(journalCount("ﾄﾙﾊﾞｰを検出しました"), 1);
}

// top -H and a debugger tell the engine's threads apart: the loop keeps the
// program's name, every other thread is named after its job.
TEST_F(PingraEngineTest, ItsThreadsAreNamedAfterTheirJobs) {
    startEngine();
    // A hang is mailed first, so the mail work has run before the thread names are read.
    beat(false, 300, 0);
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s));
    const pid_t engine = pidOf(kName);
    // Reads the comm of each thread under /proc/<pid>/task into a multiset, so duplicate names are
    // counted.
    const auto names = [&] {
        std::multiset<std::string> found;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(engine) + "/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name)) found.insert(name);
        }
        return found;
    };
    std::multiset<std::string> seen;
    EXPECT_TRUE(waitFor([&] {
        // Re-read on each poll, since the job threads need not exist on the first read.
        seen = names();
        return seen.count("registry") == 1 && seen.count("history") == 1 && seen.count("mail") == 1;
    }, 10s));
    // Exactly one thread keeps the program's name.
    EXPECT_EQ(seen.count("Pingra"), 1u) << "the loop alone";
}

TEST_F(PingraEngineTest, ABurstOfChangingHeartbeatsDelaysNeitherTheHangNorTheStop) {
    startEngine();
    // Sent in a fraction of a second; each changes the unstable time.
    auto burst = [&] {
        // 20 000 beats alternating between 1000 and 1001 ms, so each one changes the value.
        for (int i = 0; i < 20000; ++i) beat(false, 1000 + i % 2, 0);
    };
    burst();
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice, 10s).has_value());
    // The 1001 ms of the last beat plus margin: the burst must not push the notice further out.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2500ms) << "noticed one unstable time after the last";
    // A value-change line at most once a second gives at most three lines in this window.
    EXPECT_LE(journalCount("監視の値が変わりました"), 3) << "at most one line a second";

    // Another burst just before the stop; the stop must still end within a second.
    burst();
    manager.stop(kName);
    const auto stopping = std::chrono::steady_clock::now();
    // The wait may last up to 60 s, but the expectation below demands under a second.
    ASSERT_TRUE(waitFor([&] { return manager.query(kName)->currentState == services::ServiceState::Stopped; }, 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
}

// Another process holding the registry (SQLite, with its busy time-out of
// 30 s) holds up neither the engine's start and watching nor its stop.
TEST_F(PingraEngineTest, ARegistryHeldByAnotherProcessDelaysNeitherTheHangNorTheStop) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(registry.databasePath().c_str(), &holder), SQLITE_OK);
    const auto close = std::unique_ptr<sqlite3, int (*)(sqlite3*)>(holder, sqlite3_close);
    // Writers wait for it, and opening the store writes.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    // Started directly: the service table is in the held store too.
    const std::string program = pingra();
    // Forked and execed directly with --service 1. If execl fails, _exit(127) keeps the child from
    // running the test's own code.
    const pid_t engine = ::fork();
    if (engine == 0) {
        ::execl(program.c_str(), program.c_str(), "--service", "1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(engine, 0);
    bool reaped = false;
    // Acts as a scope guard. A failed ASSERT returns early, and the deleter then kills and reaps
    // the child; reaped set after a normal waitpid skips this.
    const auto reap = std::unique_ptr<const pid_t, std::function<void(const pid_t*)>>(&engine, [&](const pid_t* pid) {
        if (reaped) return;
        ::kill(*pid, SIGKILL);  // the test failed: nothing left behind
        ::waitpid(*pid, nullptr, 0);
    });
    ASSERT_TRUE(waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }, 10s)) << journal();
    beat(false, 300, 0);
    EXPECT_TRUE(nextNotice(channel::MessageKind::CodedNotice, 10s).has_value());

    ::kill(engine, SIGTERM);
    const auto stopping = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(::waitpid(engine, &status, 0), engine);
    reaped = true;
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Reads VmRSS from /proc/<pid>/status. substr(6) leaves a value such as " 1234 kB", which stol
// parses as 1234 by skipping the spaces and stopping at " kB". Returns -1 when no such line is
// found.
long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST_F(PingraEngineTest, AFloodOfHeartbeatsDoesNotGrowItsMemoryNorBlindIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's quarantine holds freed memory, so resident memory says nothing here";
#endif
    startEngine();
    const pid_t pid = pidOf(kName);
    auto flood = [&] {
        // 100 000 beats with the same 1500 ms, so no beat changes the watched value.
        for (int i = 0; i < 100000; ++i) beat(false, 1500, 0);
    };
    flood();
    std::this_thread::sleep_for(500ms);
    // Measured after the first flood, so the growth from startup is not counted; only the second
    // flood's growth is compared.
    const long afterFirst = residentKb(pid);
    flood();
    std::this_thread::sleep_for(500ms);
    const long afterSecond = residentKb(pid);
    // Less than 1024 kB of growth between the two floods.
    EXPECT_LT(afterSecond - afterFirst, 1024) << afterFirst << " kB, then " << afterSecond << " kB";
    std::cout << "engine RSS after 100 000 heartbeats: " << afterFirst << " kB, after 200 000: " << afterSecond << " kB\n";

    // The 4 s leave room for the 1500 ms unstable time after the last beat.
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice, 4s).has_value()) << "still watching";
    const std::string text = journal();
    // Fewer than ten newlines in the whole journal, so the 200 000 heartbeats wrote next to
    // nothing.
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 10) << "heartbeats are no news for the journal";
}

}  // namespace
}  // namespace tolvar::monitor
