// The incident list window over a history written as the engines write it:
// the rows in words, the hang that lasts marked, the uptimes and the day's
// bar; and a history that cannot be read, said so. With a real engine on
// the test's clock, its three hangs as the window shows them.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "console/core/tests/engine_history_fixture.h"
#include "console/ui/frmHistory.h"
#include "tests/support/event_wait.h"
#include "tests/support/screenshots.h"
#include "tests/support/temp_dir.h"

namespace tolvar::console {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::waitUntil;

// The fixed clock every window here is given, in seconds, so durations and uptimes come out the
// same on every run; the history's times are set relative to it.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kMinute = 60;

// Looks a child up by object name through findChild, which searches all descendants; a missing one
// adds a non-fatal failure naming it and returns null.
template <typename T>
T* child(QWidget& parent, const char* name) {
    auto* found = parent.findChild<T*>(name);
    if (!found) ADD_FAILURE() << "no " << name;
    return found;
}

TEST(HistoryWindow, ShowsTheIncidentsLatestFirstWithTheHangThatLastsMarkedAndTheUptimes) {
    tolvar::testing::TempDir dir;
    const std::string path = dir.file(kHistoryFileName);
    {
        auto store = IncidentStore::openForWriting(path, false);
        store.begin(3, IncidentKind::EngineStart, kNow - 120 * kMinute);
        // begin returns a handle that count and end take to fill in that same hang.
        const auto first = store.begin(3, IncidentKind::Hang, kNow - 90 * kMinute);
        // These two counts come back as columns 4 and 5 of the hang's row, "1" and "2".
        store.count(first, 1, 2);
        store.end(first, kNow - 80 * kMinute);
        // Never ended, so this is the hang that lasts: kNow minus 30 minutes gives the "30 分 0 秒"
        // the list shows.
        store.begin(3, IncidentKind::Hang, kNow - 30 * kMinute);
        store.mark(3, IncidentKind::Acknowledgement, kNow - 20 * kMinute, "sato");
        // Written under application 4 while the window is opened for 3, so it must not appear
        // among the four rows.
        store.begin(4, IncidentKind::Hang, kNow - 100 * kMinute);  // another application's
    }
    // The stack-held windows below turn WA_DeleteOnClose off; this one is on the heap and is only
    // closed at the end.
    auto* window = new frmHistory(path, 3, "受注システム", [] { return kNow; });
    window->show();
    auto* list = child<QTableWidget>(*window, frmHistory::kList);
    // The rows arrive after show returns, so the test polls rather than reading the table at once.
    ASSERT_TRUE(waitUntil([&] { return list->rowCount() == 4; })) << list->rowCount();
    EXPECT_EQ(window->windowTitle(), "障害履歴 - 受注システム");

    // Latest first: the acknowledgement at -20 min, the lasting hang at -30, the ended hang at
    // -90, the start at -120.
    EXPECT_EQ(list->item(0, 0)->text(), "確認済み");
    EXPECT_EQ(list->item(0, 6)->text(), "sato");
    EXPECT_EQ(list->item(1, 0)->text(), "● 応答なし") << "a mark, not colour alone";
    EXPECT_EQ(list->item(1, 2)->text(), "継続中");
    EXPECT_EQ(list->item(1, 3)->text(), "30 分 0 秒");
    EXPECT_NE(list->item(1, 0)->foreground().color(), list->item(2, 0)->foreground().color());
    EXPECT_EQ(list->item(2, 0)->text(), "応答なし");
    EXPECT_EQ(list->item(2, 3)->text(), "10 分 0 秒");
    EXPECT_EQ(list->item(2, 4)->text(), "1");
    EXPECT_EQ(list->item(2, 5)->text(), "2");
    EXPECT_EQ(list->item(3, 0)->text(), "監視ｻｰﾋﾞｽ開始");

    // 40 minutes down of the 120 the history knows.
    EXPECT_EQ(child<QLabel>(*window, frmHistory::kUptime)->text(), "稼働率  24時間: 66.66 %   7日: 66.66 %   30日: 66.66 %");
    // The uptime above is 80 of 120 minutes up, 66.666…, shown as 66.66 and not 66.67, so the
    // figure is cut rather than rounded; this label shows because a hang still lasts.
    auto* downSince = child<QLabel>(*window, frmHistory::kDownSince);
    EXPECT_TRUE(downSince->isVisible());
    EXPECT_TRUE(downSince->text().startsWith("● 応答なし: ")) << downSince->text().toStdString();
    // A fixed size makes the screenshot, and the bar's pixel positions, the same on each run.
    window->resize(900, 360);
    const QImage picture = tolvar::testing::saveScreenshot(*window, "console", "history");
    // The day's bar: nothing known before the history began, the hang that lasts at its right end.
    const QImage bar = child<HistoryBar>(*window, frmHistory::kBar)->grab().toImage();
    // The last pixel inside the frame: a hang that lasts reaches the bar's right end.
    const QColor unknown = bar.pixelColor(3, bar.height() / 2), down = bar.pixelColor(bar.width() - 2, bar.height() / 2);
    // If the bar spans the day, 95 % across is 72 minutes before kNow, between the hang that ended
    // at -80 and the one that began at -30, so it must be up.
    const QColor up = bar.pixelColor(bar.width() * 95 / 100, bar.height() / 2);
    EXPECT_EQ(unknown.red(), unknown.green()) << "grey";
    EXPECT_GT(down.red(), 2 * down.green()) << "red";
    EXPECT_GT(up.green(), 2 * up.red()) << "green";
    EXPECT_FALSE(picture.isNull());
    window->close();
}

TEST(HistoryWindow, AHistoryThatCannotBeReadIsSaidSoAndShowsNoRows) {
    tolvar::testing::TempDir dir;
    const std::string path = dir.file(kHistoryFileName);
    // 4096 bytes of 'x' are not a history the store can read.
    tolvar::testing::writeBytes(path, std::string(4096, 'x'));
    frmHistory window(path, 1, "在庫", [] { return kNow; });
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    auto* uptime = child<QLabel>(window, frmHistory::kUptime);
    // The failure is shown in the uptime label, and only after loading, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return uptime->text().startsWith("履歴を読めません: "); })) << uptime->text().toStdString();
    EXPECT_EQ(child<QTableWidget>(window, frmHistory::kList)->rowCount(), 0);
    EXPECT_FALSE(child<QLabel>(window, frmHistory::kDownSince)->isVisible());
}

// The selected hang's timeline below the list, the latest hang selected at
// first; a note goes to the sender (the engine) and is read back after.
TEST(HistoryWindow, AHangsTimelineShowsBelowTheListAndANoteGoesToTheEngine) {
    tolvar::testing::TempDir dir;
    const std::string path = dir.file(kHistoryFileName);
    {
        auto store = IncidentStore::openForWriting(path, false);
        store.end(store.begin(3, IncidentKind::Hang, kNow - 90 * kMinute), kNow - 80 * kMinute);
        store.mark(3, IncidentKind::Restart, kNow - 85 * kMinute, "web:bob");
        store.begin(3, IncidentKind::Hang, kNow - 30 * kMinute);
        store.mark(3, IncidentKind::Acknowledgement, kNow - 20 * kMinute, "sato");
        store.mark(3, IncidentKind::Note, kNow - 10 * kMinute, "sato: DB の再起動待ち");
    }
    frmHistory window(path, 3, "受注", [] { return kNow; });
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    std::vector<std::string> sent;
    // A non-empty answer is the sender's refusal, shown as it stands; clearing it at the second
    // click stands for a note that went through.
    std::string answer = "TOLVARAPP0003 の監視ｻｰﾋﾞｽが動いていないため、伝えられませんでした。";
    window.setNoteSender([&](const std::string& text) {
        sent.push_back(text);
        return answer;
    });
    window.show();
    auto* list = child<QTableWidget>(window, frmHistory::kList);
    auto* timeline = child<QTableWidget>(window, frmHistory::kTimeline);
    // Five rows, latest first: note -10, acknowledgement -20, lasting hang -30, restart -85, ended
    // hang -90.
    ASSERT_TRUE(waitUntil([&] { return list->rowCount() == 5; })) << list->rowCount();
    // Joins timeline columns 1 to 3 (kind, who, text); the note "sato: DB の再起動待ち" shows split into
    // "sato" and its text.
    const auto shown = [&] {
        std::vector<std::string> rows;
        for (int row = 0; row < timeline->rowCount(); ++row)
            rows.push_back((timeline->item(row, 1)->text() + " " + timeline->item(row, 2)->text() + " " +
                            timeline->item(row, 3)->text()).toStdString());
        return rows;
    };
    EXPECT_EQ(list->currentRow(), 2) << "the hang that lasts";
    EXPECT_EQ(shown(), (std::vector<std::string>{"確認済み sato ", "ﾒﾓ sato DB の再起動待ち"}));
    // Row 4 is the hang from -90 to -80, whose timeline holds only the restart written at -85.
    list->selectRow(4);
    EXPECT_EQ(shown(), (std::vector<std::string>{"再起動 (実行せず) web:bob "}));
    list->selectRow(0);
    EXPECT_TRUE(shown().empty()) << "a note has no timeline of its own";

    auto* note = child<QLineEdit>(window, frmHistory::kNote);
    auto* result = child<QLabel>(window, frmHistory::kNoteResult);
    note->setText("ﾃﾞｨｽｸを確認中");
    child<QPushButton>(window, frmHistory::kAddNote)->click();
    EXPECT_EQ(sent, std::vector<std::string>{"ﾃﾞｨｽｸを確認中"});
    EXPECT_EQ(result->text().toStdString(), answer);
    EXPECT_EQ(note->text(), "ﾃﾞｨｽｸを確認中") << "kept, to be sent again";
    answer.clear();
    child<QPushButton>(window, frmHistory::kAddNote)->click();
    EXPECT_EQ(result->text(), "ﾒﾓを送りました。");
    EXPECT_TRUE(note->text().isEmpty());
}

class EngineHistoryWindow : public testing::EngineHistoryFixture {};

TEST_F(EngineHistoryWindow, AnEnginesThreeHangsOfKnownLengthShowWithTheirDurationsAndTheDaysUptime) {
    startEngine();
    hangAndStop({60s, 5min, 30min});
    // The first incident read back is the engine's stop; using its time as the clock means no hang
    // still lasts.
    const std::int64_t stopped = IncidentStore::openForReading(historyPath()).incidents(1, 0).front().start;
    frmHistory window(historyPath(), 1, "受注", [stopped] { return stopped; });
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    auto* list = child<QTableWidget>(window, frmHistory::kList);
    ASSERT_TRUE(waitUntil([&] { return list->rowCount() == 5; })) << list->rowCount() << " rows";
    std::vector<std::string> rows;
    for (int row = 0; row < list->rowCount(); ++row)
        rows.push_back((list->item(row, 0)->text() + " " + list->item(row, 3)->text() + " " + list->item(row, 5)->text())
                           .toStdString());
    // The start row's "1 時間 6 分" is the 3 966 s watched, 66 min 6 s, with the seconds dropped; the
    // stop row has no length and no count.
    EXPECT_EQ(rows, (std::vector<std::string>{"監視ｻｰﾋﾞｽ停止  ", "応答なし 30 分 0 秒 2", "応答なし 5 分 0 秒 2",
                                              "応答なし 1 分 0 秒 2", "監視ｻｰﾋﾞｽ開始 1 時間 6 分 "}))
        << "the latest first; each hang's mail and its recovery's";
    // 60 + 300 + 1 800 = 2 160 s down leaves 1 806 of 3 966 s up, 45.537 %, cut to 45.53.
    EXPECT_EQ(child<QLabel>(window, frmHistory::kUptime)->text(), "稼働率  24時間: 45.53 %   7日: 45.53 %   30日: 45.53 %")
        << "2 160 s down of 3 966 s watched";
    EXPECT_FALSE(child<QLabel>(window, frmHistory::kDownSince)->isVisible());
    tolvar::testing::saveScreenshot(window, "console", "history_engine");
}

}  // namespace
}  // namespace tolvar::console
