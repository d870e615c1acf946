// The engine end to end through the real programs: the service supervisor
// starts Pingra, heartbeats come over the notice channel, a listener sees the
// notices, a real SMTP server (aiosmtpd) receives the mails, BatchPath and the
// restart command (harmless scripts) leave marker files, and the journal holds
// the lines.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/loopback.h"
#include "tests/support/smtp_test_server.h"
#include "monitor/pingra/tests/engine_fixture.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::waitFor;
using SteadyClock = std::chrono::steady_clock;

// Application 1's service name, used for the notice channel, the supervisor and the journal.
constexpr const char* kName = "TOLVARAPP0001";

// Each test has a local SMTP server, a registry that points the engine at it with a restart marker
// script, application 1 with a batch marker script and two recipients, and TOLVARAPP0001
// registered through Pingra -i.
class EngineTest : public ::testing::Test, public testing::Installation {
protected:
    EngineTest() {
        setRegistry("SmtpIp", "127.0.0.1");
        setRegistry("SmtpPort", std::to_string(smtp.port()));
        setRegistry("AdminMail", "admin@example.com");
        setRegistry("RestartCommand", markerScript("restart") + " --graceful");
        app.batchPath = markerScript("batch");
        app.logFolder = logFolder();
        app.recipients = {{"first@example.com", "100"}, {"second@example.com", "010"}};
        writeSettings({app});
        // The service is only registered here; each test starts it through startEngine.
        EXPECT_TRUE(pingraRun({"-i", "1"}).succeeded());
    }

    void TearDown() override {
        // A failure to stop is ignored, so a service that has already ended does not fail the
        // teardown.
        for (const std::string& name : manager.list()) {
            try {
                manager.stop(name);  // a leak report comes at the end
            } catch (const ServiceError&) {
            }
        }
        // Every service must reach Stopped before the sanitizer reports are read.
        for (const std::string& name : manager.list())
            waitFor([&] { return manager.query(name)->currentState == ServiceState::Stopped; });
        EXPECT_EQ(sanitizerReports(), "");
    }

    void startEngine() {
        manager.start(kName);
        ASSERT_TRUE(waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }));
    }
    void beat(bool restart, std::uint32_t unstableMs, std::uint32_t delayMs) {
        // Sent without waiting, so the engine's real clock measures from when the heartbeat
        // arrives.
        sender.send(kName, channel::alive(restart, unstableMs, delayMs));
    }
    // Heartbeats for a while, as a live application sends them; returns the time of the last.
    SteadyClock::time_point beatFor(std::chrono::milliseconds span, bool restart, std::uint32_t unstableMs,
                                    std::uint32_t delayMs) {
        // A span of 1 s with 100 ms sleeps sends about ten heartbeats. The do loop sends at least
        // one even for a zero span, and the returned time is taken just before the last send.
        const auto end = SteadyClock::now() + span;
        SteadyClock::time_point last;
        do {
            last = SteadyClock::now();
            beat(restart, unstableMs, delayMs);
            std::this_thread::sleep_for(100ms);
        } while (SteadyClock::now() < end);
        return last;
    }
    // The next notice of the kind, skipping others; nullopt when none comes in time.
    std::optional<channel::Message> nextNotice(channel::MessageKind kind, std::chrono::milliseconds limit = 5s) {
        const auto end = SteadyClock::now() + limit;
        while (SteadyClock::now() < end) {
            // Each wait is capped at what is left of the overall limit, so notices of other kinds
            // cannot stretch it.
            auto message = listener.receiveFor(std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()));
            if (message && message->kind == kind) return message;
        }
        return std::nullopt;
    }
    // The recorded mail is decoded through the mail test scripts, so its text can be searched as
    // its recipient reads it.
    std::string mailText(int n) { return tolvar::testing::inspectMessage(MAIL_TEST_SCRIPTS, smtp.emlPath(n)); }

    tolvar::testing::SmtpTestServer smtp{MAIL_TEST_SCRIPTS};
    testing::AppSpec app;
    channel::Listener listener{kName, runtime()};
    channel::Sender sender{runtime()};
};

TEST_F(EngineTest, AHangIsNoticedMailedToItsRecipientAndLoggedAndTheBatchRuns) {
    startEngine();
    // Also through the tool, as a script would report.
    ASSERT_TRUE(run({"alive", kName, "0", "1500", "0"}, TOLVAR_NOTIFY_PROGRAM).succeeded());
    // The unstable time of 1500 ms is counted from the last heartbeat, so the hang is seen at
    // least 1500 ms after it and, with slack, within 2500 ms.
    const auto last = beatFor(1s, false, 1500, 0);
    auto coded = nextNotice(channel::MessageKind::CodedNotice);
    const auto seen = SteadyClock::now();
    ASSERT_TRUE(coded.has_value());
    EXPECT_EQ(coded->code, 3);
    EXPECT_EQ(coded->b, kName);
    EXPECT_NE(coded->c.find("ﾄﾙﾊﾞｰを検出しました"), std::string::npos) << coded->c;
    EXPECT_GE(seen - last, 1500ms);
    EXPECT_LT(seen - last, 2500ms) << "detected at the unstable time";

    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s));
    // Only the address selected for the no-response kind gets this mail, sent from AdminMail.
    EXPECT_EQ(smtp.recorded(1, "rcpt"), "first@example.com") << "only the recipient of the no-response kind";
    EXPECT_EQ(smtp.recorded(1, "from"), "admin@example.com");
    const std::string mail = mailText(1);
    EXPECT_NE(mail.find("Subject: [トルバー] 応答なし"), std::string::npos) << mail;
    EXPECT_NE(mail.find("応答がありません。|"), std::string::npos) << mail;
    EXPECT_NE(mail.find("TOLVARAPP0001\t"), std::string::npos) << "the recent log lines: " << mail;
    EXPECT_NE(mail.find("トルバーを検出しました"), std::string::npos) << mail;

    ASSERT_TRUE(waitFor([&] { return markerCount("batch") == 1 && journalHas("BatchPath: batch ran"); }));
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾒｰﾙを送信しました: 無応答 → first@example.com"); }));
    const std::string text = journal();
    EXPECT_NE(text.find("\tTOLVARAPP0001\t"), std::string::npos);
    EXPECT_NE(text.find("\t1\tﾄﾙﾊﾞｰを検出しました"), std::string::npos) << "an error line: " << text;
    EXPECT_NE(text.find("\r\n"), std::string::npos) << "CR LF line ends";
    // These heartbeats carry no restart flag, so the restart marker stays untouched even though
    // the batch ran.
    EXPECT_EQ(markerCount("restart"), 0) << "no restart without the flag";

    // The heartbeat ends the hang with a notice, but a recovery without a restart sends no mail.
    beat(false, 1500, 0);
    auto recovered = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->c, "応答が戻りました。");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(smtp.messageCount(), 1) << "a recovery without a restart mails nobody";

    manager.stop(kName);
    // The stop must not wait on anything: the service has to reach Stopped within a second.
    const auto stopping = SteadyClock::now();
    ASSERT_TRUE(waitFor([&] { return manager.query(kName)->currentState == ServiceState::Stopped; }));
    EXPECT_LT(SteadyClock::now() - stopping, 1s);
    const std::string end = journal();
    // The text after the last tab of the journal is the stop line with its CR LF.
    EXPECT_EQ(end.substr(end.rfind("\t") + 1), "監視ｻｰﾋﾞｽを停止しました\r\n") << "the last line";
}

// The heartbeats carry the restart flag, an unstable time of 1500 ms and a delay of 2500 ms. A
// heartbeat within the delay cancels the restart; with none, the restart runs once, 1500 + 2500 =
// 4000 ms after the last heartbeat.
TEST_F(EngineTest, AHeartbeatWithinTheDelayPreventsTheRestartAndNoneLetsItRunOnce) {
    startEngine();
    beatFor(500ms, true, 1500, 2500);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value());
    std::this_thread::sleep_for(1s);
    // One second into the 2.5 s delay, this heartbeat cancels the restart and starts the unstable
    // time again.
    beat(true, 1500, 2500);
    const auto lastBeat = SteadyClock::now();
    auto cancelled = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->c, "応答が戻りました。再起動を中止しました。");
    // After these two seconds, the cancelled restart's time has passed, yet the next hang's
    // restart is not due yet.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(markerCount("restart"), 0) << "the heartbeat came within the delay";

    // Silent now: hang, then the restart after the delay, once.
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value());
    ASSERT_TRUE(waitFor([&] { return markerCount("restart") == 1; }, 6s));
    // 3900 rather than 4000 ms leaves slack for how the two times are taken.
    EXPECT_GE(SteadyClock::now() - lastBeat, 3900ms) << "the unstable time and the restart delay";
    ASSERT_TRUE(waitFor([&] { return journalHas("再起動ｺﾏﾝﾄﾞ: restart ran"); }));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(markerCount("restart"), 1) << "one restart for one hang";
    // One mail for the cancelled hang and one for this one.
    EXPECT_EQ(smtp.messageCount(), 2) << "a no-response mail for each of the two hangs";

    beat(true, 1500, 2500);
    auto back = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->c, "再起動後の応答を確認しました。");
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 3; }, 10s));
    EXPECT_EQ(smtp.recorded(3, "rcpt"), "second@example.com");
    EXPECT_NE(mailText(3).find("Subject: [トルバー] 再起動しました"), std::string::npos);
}

TEST_F(EngineTest, AMailServerThatIsDownDelaysNothingAndTheFailureIsLogged) {
    // The refused port makes every mail fail, while the notice and the restart must keep their
    // timing.
    const tolvar::testing::RefusingPort closed;
    setRegistry("SmtpPort", std::to_string(closed.port()));

    startEngine();
    // With an unstable time of 1500 ms and a delay of 500 ms, the notice must come within 2.5 s
    // and the restart within 3.5 s of the last heartbeat: 1 s of slack over 1.5 s and over 2 s.
    const auto last = beatFor(300ms, true, 1500, 500);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value());
    EXPECT_LT(SteadyClock::now() - last, 2500ms);
    ASSERT_TRUE(waitFor([&] { return markerCount("restart") == 1; }, 3s)) << "the restart on time";
    EXPECT_LT(SteadyClock::now() - last, 3500ms);
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾒｰﾙを送信できませんでした: 無応答 → first@example.com (10061"); }, 10s))
        << journal();
    // The failure is journaled, and the mail is tried again after the fixture's short retry wait.
    EXPECT_TRUE(journalHas("ﾒｰﾙの送信に失敗しました。200 ms 後に再送します"));
}

TEST_F(EngineTest, ReadsItsSettingsAgainWhenTheFileIsReplaced) {
    startEngine();
    // Only the subject changes, so the next mail shows whether the file was read again.
    app.subject = "[トルバー] 新しい件名";
    writeSettings({app});
    ASSERT_TRUE(waitFor([&] { return journalHas("設定を読み直しました (設定ﾌｧｲﾙの更新)"); }));
    beatFor(300ms, false, 1000, 0);
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s));
    EXPECT_NE(mailText(1).find("Subject: [トルバー] 新しい件名"), std::string::npos);

    ::kill(pidOf(kName), SIGHUP);
    ASSERT_TRUE(waitFor([&] { return journalHas("設定を読み直しました (SIGHUP)"); }));
    std::filesystem::remove(settingsFile());
    writeAnsiText(settingsFile(), "<Tolvar>broken");
    ::kill(pidOf(kName), SIGHUP);
    // A broken file is journaled and the engine keeps watching with the settings it had.
    ASSERT_TRUE(waitFor([&] { return journalHas("設定を読み直せません。前の設定で監視を続けます"); }));
    // A failed read does not end the service.
    EXPECT_EQ(manager.query(kName)->currentState, ServiceState::Running);
}

// SIGKILL gives the engine no chance to close anything. The new engine takes over the hang from
// its kept state without mailing it again, and the journal keeps every line written before the
// kill.
TEST_F(EngineTest, KilledAndStartedAgainItMailsOneHangOnceAndLosesNoLine) {
    startEngine();
    beatFor(300ms, false, 1000, 0);
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s));
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾒｰﾙを送信しました"); }));
    const std::string before = journal();

    ::kill(pidOf(kName), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return manager.query(kName)->currentState == ServiceState::Stopped; }));
    manager.start(kName);
    ASSERT_TRUE(waitFor([&] { return journalHas("前回の状態を引き継ぎました (ﾄﾙﾊﾞｰ"); }));
    // This wait leaves time for a second mail to arrive had the takeover sent one.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(smtp.messageCount(), 1) << "the hang was mailed before the kill";
    // rfind at 0 checks that the journal still begins with all of the earlier text.
    EXPECT_EQ(journal().rfind(before, 0), 0u) << "the lines before the kill are all there";

    beat(false, 1000, 0);
    auto recovered = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->c, "応答が戻りました。");
}

TEST_F(EngineTest, AnApplicationMissingFromTheSettingsEndsWithAClearError) {
    // Run by hand, the engine for a missing application exits with 1 and names both the service
    // and the missing Id.
    auto result = pingraRun({"--service", "9"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("TOLVARAPP0009"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("no application with Id 9"), std::string::npos) << result.output;

    ASSERT_TRUE(pingraRun({"-i", "9"}).succeeded());
    try {
        manager.start("TOLVARAPP0009");  // a supervisor that sees it end at once refuses the start
    } catch (const ServiceError&) {
    }
    // Run as a service, it stops, and the same error reaches the service's log.
    EXPECT_TRUE(waitFor([&] { return manager.query("TOLVARAPP0009")->currentState == ServiceState::Stopped; }));
    EXPECT_TRUE(waitFor([&] { return serviceLog("TOLVARAPP0009").find("no application with Id 9") != std::string::npos; }));
}

long residentKb(pid_t pid) {
    // Reads VmRSS, in kB, from the process's status file. std::stol skips the spaces after the
    // label, and -1 means the file or the line is gone.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// After two floods of 100 000 heartbeats, resident memory may grow by less than 1024 kB between
// them, the hang is still noticed, and the journal gets no heartbeat lines.
TEST_F(EngineTest, AFloodOfHeartbeatsDoesNotGrowItsMemoryNorBlindIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's quarantine holds freed memory, so resident memory says nothing here";
#endif
    startEngine();
    const pid_t pid = pidOf(kName);
    auto flood = [&] {
        for (int i = 0; i < 100000; ++i) beat(false, 1500, 0);
    };
    flood();
    std::this_thread::sleep_for(500ms);
    // Comparing the two floods, not the start with the end, leaves out growth that the first flood
    // causes once.
    const long afterFirst = residentKb(pid);
    flood();
    std::this_thread::sleep_for(500ms);
    const long afterSecond = residentKb(pid);
    EXPECT_LT(afterSecond - afterFirst, 1024) << afterFirst << " kB, then " << afterSecond << " kB";
    std::cout << "engine RSS after 100 000 heartbeats: " << afterFirst << " kB, after 200 000: " << afterSecond << " kB\n";

    // The last heartbeat carried 1500 ms, so the hang is due well inside the 4 s wait.
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice, 4s).has_value()) << "still watching";
    const std::string text = journal();
    // Fewer than ten lines in all: the start and the hang, not 200 000 heartbeats.
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 10) << "heartbeats are no news for the journal";
}

TEST_F(EngineTest, AnswersTheTestPagesActions) {
    startEngine();
    // Action 1 answers with four tab-separated fields, the third the account and the fourth OK or
    // NG; action 2 brings a coded notice with code 3; action 3 runs the restart command.
    sender.send(kName, channel::testAction(1));
    auto right = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(right.has_value());
    std::vector<std::string> fields;
    // When no tab is left, find returns npos and substr takes the rest, so the last field is kept
    // before the loop ends.
    for (std::size_t at = 0, tab;; at = tab + 1) {
        tab = right->c.find('\t', at);
        fields.push_back(right->c.substr(at, tab - at));
        if (tab == std::string::npos) break;
    }
    ASSERT_EQ(fields.size(), 4u) << right->c;
    EXPECT_FALSE(fields[2].empty()) << "the account";
    EXPECT_EQ(fields[3], "OK");

    sender.send(kName, channel::testAction(2));
    auto coded = nextNotice(channel::MessageKind::CodedNotice);
    ASSERT_TRUE(coded.has_value());
    EXPECT_EQ(coded->code, 3);

    sender.send(kName, channel::testAction(3));
    ASSERT_TRUE(waitFor([&] { return markerCount("restart") == 1; }));

    // Once the registry points the restart command at a missing program, action 1's last field
    // turns to NG.
    setRegistry("RestartCommand", dir.file("no-such-program"));
    sender.send(kName, channel::testAction(1));
    right = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(right.has_value());
    EXPECT_EQ(right->c.substr(right->c.rfind('\t') + 1), "NG");
}

}  // namespace
}  // namespace tolvar::monitor
