// What the people on call do from the console: the silence and the
// acknowledgement sent to a real engine's socket, how a row shows them, the
// alert values in the registry, and the rows of gone engines kept until
// removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "channel/channel.h"
#include "console/core/alert_settings.h"
#include "console/core/alert_view.h"
#include "console/core/engine_commands.h"
#include "console/core/gone_engines.h"
#include "console/core/remote_applications.h"
#include "settings/registry_names.h"
#include "tests/support/temp_dir.h"

namespace tolvar::console {
namespace {

using namespace std::chrono_literals;
using channel::EngineRunState;
using channel::EngineStatus;
using Clock = std::chrono::system_clock;

// 2026-12-14 00:00:00 UTC.
const Clock::time_point kNow = Clock::time_point(1797206400s);

// Fixture that pins TZ to UTC for each test so that times format the same on every machine, then
// restores the previous TZ afterwards.
class InUtc : public ::testing::Test {
protected:
    InUtc() {
        // An unset TZ stays as no value, so the destructor unsets it again instead of setting it
        // to an empty string.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~InUtc() override {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

using AlertView = InUtc;

// Each case feeds a run state and an optional engine status to the state column and the note at
// kNow. The silence ends 90 minutes after kNow, which the expected text shows as 12/14 01:30.
TEST_F(AlertView, ASilenceShowsBesideTheStateUntilItEndsAndAnAcknowledgementWhileTheHangLasts) {
    EngineStatus silenced;
    silenced.state = EngineRunState::Hung;
    silenced.silencedUntil = kNow + 90min;
    silenced.silencedBy = "yamada";
    silenced.silenceReason = "Apache の更新";
    EngineStatus over = silenced;
    // A silence that ended one second before kNow shows nothing, as the third case expects.
    over.silencedUntil = kNow - 1s;
    EngineStatus acknowledged;
    acknowledged.state = EngineRunState::Hung;
    acknowledged.acknowledgedBy = "山田";
    // This silencer name is shown inside the column's parentheses, while yamada appears only in
    // the note.
    EngineStatus planned = silenced;
    planned.silencedBy = "保守計画 nightly";
    // A window that starts 10 hours after kNow is listed in the note as 10:00 - 12:00 and leaves
    // the column plain.
    EngineStatus upcoming;
    upcoming.state = EngineRunState::Watching;
    upcoming.nextWindow = "nightly";
    upcoming.nextWindowStart = kNow + 10h;
    upcoming.nextWindowEnd = kNow + 12h;
    EngineStatus begun = upcoming;  // under way: its silence tells it
    begun.nextWindowStart = kNow - 1s;
    EngineStatus both = silenced;
    both.acknowledgedBy = "山田";
    struct Case {
        EngineRunState state;
        std::optional<EngineStatus> engine;
        std::string column, note;
    };
    const Case cases[] = {
        {EngineRunState::Hung, silenced, "応答なし 保守中 (12/14 01:30 まで)",
         "保守中: 2026/12/14 01:30:00 まで (yamada)\n理由: Apache の更新\n"},
        {EngineRunState::Watching, silenced, "監視中 保守中 (12/14 01:30 まで)",
         "保守中: 2026/12/14 01:30:00 まで (yamada)\n理由: Apache の更新\n"},
        {EngineRunState::Hung, over, "応答なし", ""},
        {EngineRunState::Hung, acknowledged, "応答なし 確認済み", "確認済み: 山田\n"},
        // Over with the hang: an acknowledgement the file still names is old news.
        {EngineRunState::Watching, acknowledged, "監視中", ""},
        {EngineRunState::Hung, both, "応答なし 保守中 (12/14 01:30 まで) 確認済み",
         "保守中: 2026/12/14 01:30:00 まで (yamada)\n理由: Apache の更新\n確認済み: 山田\n"},
        {EngineRunState::Stopped, std::nullopt, "停止中", ""},
        {EngineRunState::Watching, upcoming, "監視中", "次の保守計画: nightly 2026/12/14 10:00 - 2026/12/14 12:00\n"},
        {EngineRunState::Watching, begun, "監視中", ""},
        {EngineRunState::Watching, planned, "監視中 保守中 (保守計画 nightly, 12/14 01:30 まで)",
         "保守中: 2026/12/14 01:30:00 まで (保守計画 nightly)\n理由: Apache の更新\n"},
    };
    // The note is checked only when a status exists; the Stopped case has none and tests the
    // column alone.
    for (const Case& c : cases) {
        EXPECT_EQ(stateColumnText(c.state, c.engine, kNow), c.column);
        if (c.engine) {
            EXPECT_EQ(alertNote(c.state, *c.engine, kNow), c.note) << c.column;
        }
    }
}

// The console sends what tolvar-notify sends, to the engine's own socket.
TEST(EngineCommands, SilenceAcknowledgementAndNoteReachTheEngineOrSayWhyNot) {
    tolvar::testing::TempDir dir;
    const std::string id = "TOLVARAPP0003";
    // With nothing listening yet, the send returns a message saying the monitoring service is not
    // running.
    EXPECT_NE(sendSilence(dir.path(), {}, id, 30, "").find("監視ｻｰﾋﾞｽが動いていない"), std::string::npos)
        << "no engine: told so";

    // A listener in the engine role, under the same id and folder, receives what the console
    // sends. Each message is compared with the channel's own builder for the current account.
    channel::Listener engine(id, dir.path(), {}, channel::ListenerRole::Engine);
    EXPECT_EQ(sendSilence(dir.path(), {}, id, 30, "Web ｻｰﾊﾞの更新"), "");
    EXPECT_EQ(engine.receiveFor(2s), channel::silence(30, accountName(), "Web ｻｰﾊﾞの更新"));
    // Zero minutes is accepted and sent as it is.
    EXPECT_EQ(sendSilence(dir.path(), {}, id, 0, ""), "");
    EXPECT_EQ(engine.receiveFor(2s), channel::silence(0, accountName(), ""));
    EXPECT_EQ(sendAcknowledge(dir.path(), {}, id), "");
    EXPECT_EQ(engine.receiveFor(2s), channel::acknowledge(accountName()));
    EXPECT_EQ(sendNote(dir.path(), {}, id, "DB の再起動待ち"), "");
    EXPECT_EQ(engine.receiveFor(2s), channel::note(accountName(), "DB の再起動待ち"));
    // A note of only blanks is refused with a prompt to enter one.
    EXPECT_EQ(sendNote(dir.path(), {}, id, " \t"), "ﾒﾓを入力してください。");

    // Minutes just outside 0 to 10080 are refused before anything is sent.
    for (int minutes : {-1, 10081})
        EXPECT_EQ(sendSilence(dir.path(), {}, id, minutes, ""), "保守の時間は 0 から 10080 分で指定してください。");
    // A reason the channel cannot carry fails at send time with its own message.
    EXPECT_NE(sendSilence(dir.path(), {}, id, 5, std::string("\xff", 1)).find("伝えられませんでした"), std::string::npos)
        << "a reason the channel cannot carry";
    // After the refused sends the engine receives nothing within 200 ms.
    EXPECT_FALSE(engine.receiveFor(200ms)) << "nothing sent for what was refused";
}

TEST(AlertSettings, LiveWhereTheEnginesReadThem) {
    tolvar::testing::TempDir dir;
    // The machine registry is kept in a file under the temporary folder.
    Registry machine(dir.file("HKLM.db"));
    // With nothing written yet, the read gives default settings.
    EXPECT_EQ(readMachineAlertSettings(machine), MachineAlertSettings{});
    writeMachineAlertSettings(machine, {"alpha", 5});
    EXPECT_EQ(machine.getString(settings::kRegKey, "MachineName"), "alpha");
    EXPECT_EQ(machine.getDWord(settings::kRegKey, "AlertQuietMinutes"), 5u);
    EXPECT_EQ(readMachineAlertSettings(machine), (MachineAlertSettings{"alpha", 5}));
    // Empty: the engines' defaults (the host name, their own quiet time).
    writeMachineAlertSettings(machine, {});
    // Writing the defaults removes both values instead of storing empty ones.
    EXPECT_FALSE(machine.getString(settings::kRegKey, "MachineName"));
    EXPECT_FALSE(machine.getDWord(settings::kRegKey, "AlertQuietMinutes"));

    // Renotify minutes live under the application's own key, 0012 for id 12. A missing value, or
    // another id, reads as 0.
    EXPECT_EQ(readRenotifyMinutes(machine, 12), 0u);
    writeRenotifyMinutes(machine, 12, 15);
    EXPECT_EQ(machine.getDWord("SOFTWARE\\TARN\\TOLVAR\\Applications\\0012", "RenotifyMinutes"), 15u);
    EXPECT_EQ(readRenotifyMinutes(machine, 12), 15u);
    EXPECT_EQ(readRenotifyMinutes(machine, 1), 0u);

    // As tolvar-reg set writes them by default, and out of range: what the engines use.
    machine.setString(settings::kRegKey, "AlertQuietMinutes", "10");
    machine.setString(settings::applicationKey(12), "RenotifyMinutes", "20");
    // Values stored as strings are read as numbers.
    EXPECT_EQ(readMachineAlertSettings(machine).quietMinutes, 10u);
    EXPECT_EQ(readRenotifyMinutes(machine, 12), 20u);
    machine.setDWord(settings::kRegKey, "AlertQuietMinutes", 5000);
    machine.setString(settings::applicationKey(12), "RenotifyMinutes", "ten");
    // A quiet time of 5000 is read as 1440, and an unparseable renotify value reads as 0.
    EXPECT_EQ(readMachineAlertSettings(machine).quietMinutes, 1440u);
    EXPECT_EQ(readRenotifyMinutes(machine, 12), 0u);

    // The wizard's answers go into three push values, with true stored as 1.
    writeWizardPushValues(machine, 12, {3, 10, true});
    const std::string key = settings::applicationKey(12);
    EXPECT_EQ(machine.getDWord(key, "PushUnstableMinutes"), 3u);
    EXPECT_EQ(machine.getDWord(key, "PushRestartMinutes"), 10u);
    EXPECT_EQ(machine.getDWord(key, "PushAction"), 1u);
}

// Empty names, dots, hyphens, spaces and non-ASCII text pass; plus, hash, slash and control
// characters are refused.
TEST(AlertSettings, AMachineNameTheTopicsCannotCarryIsRefused) {
    for (const char* good : {"", "alpha", "web-01.example.jp", "本社 1"}) EXPECT_EQ(checkMachineName(good), "") << good;
    for (const char* bad : {"a+b", "a#", "web/01", "line\nbreak", "tab\t"}) EXPECT_NE(checkMachineName(bad), "") << bad;
}

// A broker entry at the loopback address whose last field is the machine name.
settings::Broker server(std::string machine) { return {"mqtt://127.0.0.1:1883", "", "", "", "tolvar", std::move(machine)}; }

// A state message for an engine on web-02, carrying the channel's status JSON at kNow on that
// engine's state topic.
channel::BrokerMessage state(const std::string& id, EngineRunState run) {
    EngineStatus engine;
    engine.state = run;
    engine.id = id;
    engine.machine = "web-02";
    engine.application = "受注";
    return {"tolvar/web-02/" + id + "/state", channel::engineStatusJson(engine, kNow), true};
}

// Killed engines and a broker that forgot their wills: the rows stay, also
// across the console's restart, until the administrator removes them.
TEST(GoneEngines, StayUntilRemovedAcrossTheConsolesRestart) {
    tolvar::testing::TempDir dir;
    Registry user(dir.file("HKCU.db"));
    std::map<std::string, std::string> kept;
    {
        RemoteApplications table({server("web-01"), server("web-02")});
        table.apply(1, state("TOLVARAPP0001", EngineRunState::Watching));
        table.apply(1, state("TOLVARAPP0002", EngineRunState::Watching));
        EXPECT_TRUE(table.goneStates().empty());
        // The will: the state and the names only.
        EXPECT_TRUE(table.apply(1, {"tolvar/web-02/TOLVARAPP0001/state", R"({"state":"gone","id":"TOLVARAPP0001"})", true}));
        kept = table.goneStates();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept.begin()->first, "tolvar/web-02/TOLVARAPP0001/state");
        // Only gone engines are kept; the watching engine is not written.
        writeGoneEngines(user, kept);
    }
    EXPECT_EQ(readGoneEngines(user), kept);

    // The next start, on a broker that kept nothing: the row is there, named.
    RemoteApplications table({server("web-01"), server("web-02")});
    // Each kept state is offered to both server indexes. The expected rows are web-01 first and
    // the gone engine second, with its application name kept from before.
    for (const auto& [topic, json] : readGoneEngines(user))
        for (std::size_t i = 0; i < 2; ++i) table.apply(i, {topic, json, true});
    auto rows = table.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].machine, "web-01");
    EXPECT_EQ(rows[1].notifyId, "TOLVARAPP0001");
    EXPECT_EQ(rows[1].state->state, EngineRunState::Gone);
    EXPECT_EQ(rows[1].state->application, "受注");

    // An engine that came back is no longer kept; a removed row is gone for good.
    table.apply(1, state("TOLVARAPP0002", EngineRunState::Watching));
    // An engine gone while the first is still kept makes two entries; its return drops it again.
    table.apply(1, {"tolvar/web-02/TOLVARAPP0002/state", R"({"state":"gone"})", true});
    EXPECT_EQ(table.goneStates().size(), 2u);
    table.apply(1, state("TOLVARAPP0002", EngineRunState::Watching));
    EXPECT_EQ(table.goneStates().size(), 1u);
    // Removal needs the right server index: index 0 is web-01, which never had this engine.
    EXPECT_FALSE(table.remove(0, "TOLVARAPP0001")) << "another server's";
    EXPECT_TRUE(table.remove(1, "TOLVARAPP0001"));
    EXPECT_EQ(table.stateTopic(1, "TOLVARAPP0001"), "tolvar/web-02/TOLVARAPP0001/state");
    EXPECT_TRUE(table.goneStates().empty());
    writeGoneEngines(user, table.goneStates());
    EXPECT_TRUE(readGoneEngines(user).empty());
    // Writing an empty set removes the key itself, not just its values.
    EXPECT_FALSE(user.keyExists(kGoneEnginesKey));
}

}  // namespace
}  // namespace tolvar::console
