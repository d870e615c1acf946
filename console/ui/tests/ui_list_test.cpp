// The main window's list: each local row's uptime of the last 24 hours from
// the machine's history, and the watched servers' hangs counted as their
// rows change.
#include <QImage>
#include <QPixmap>
#include <initializer_list>
#include <utility>

#include "console/core/settings_model.h"
#include "history/incident_store.h"
#include "tests/support/console_fixture.h"

namespace tolvar::console::testing {
namespace {

using Column = ApplicationListModel::Column;
using channel::EngineRunState;

// Three hangs of known length in the last day of one application, a hang
// that still lasts on another, nothing on a third: the column says so when
// the console opens.
TEST_F(ConsoleFixture, EachLocalRowShowsItsUptimeOfTheLast24Hours) {
    writeSettingsWith({"受注", "在庫", "新規"});
    SettingsDocument settings;
    settings.Load(appPath);
    const auto entries = ListApplications(settings.ApplicationsElement);
    ASSERT_EQ(entries.size(), 3u);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    {
        auto store = IncidentStore::openForWriting(historyPathIn(console.context.registry.folder()), false);
        for (const auto& entry : {entries[0], entries[1]}) store.begin(entry.id, IncidentKind::EngineStart, now - 2 * 86400);
        // 15 + 20 + 25 minutes down: 3 600 s of 86 400. Each lies within one of
        // the bar's half-hour cells, two minutes after its start, so a list read
        // a little later (its cells a little later too) still paints one pixel each.
        for (const auto& [minutes, cellsBack] : std::initializer_list<std::pair<int, int>>{{15, 4}, {20, 8}, {25, 12}}) {
            const std::int64_t start = now - cellsBack * 1800 + 120;
            store.end(store.begin(entries[0].id, IncidentKind::Hang, start), start + minutes * 60);
        }
        // A hang of the day before counts for nothing today.
        store.end(store.begin(entries[0].id, IncidentKind::Hang, now - 86400 - 7200), now - 86400 - 3600);
        // Down for the last 8 640 s (10 %) and still: below 90 % by the time it is read.
        store.begin(entries[1].id, IncidentKind::Hang, now - 8640);
    }
    ASSERT_TRUE(start());
    ASSERT_EQ(list()->model()->rowCount(), 3);
    EXPECT_EQ(list()->model()->headerData(Column::UptimeColumn, Qt::Horizontal).toString(), "稼働率");
    EXPECT_EQ(cell(0, Column::UptimeColumn), "95.83 %");
    const QString lasting = cell(1, Column::UptimeColumn);
    EXPECT_TRUE(lasting == "90.00 %" || lasting.startsWith("89.99")) << lasting.toStdString();
    EXPECT_EQ(cell(2, Column::UptimeColumn), "") << "never watched here: no figure";

    // Beside the figure, the day as a bar: red where it hung, up to now for the hang that lasts.
    const auto bar = [&](int row) {
        return list()->model()->index(row, Column::UptimeColumn).data(Qt::DecorationRole).value<QPixmap>().toImage();
    };
    const QColor red(0xd0, 0x30, 0x30), green(0x2e, 0x9e, 0x4f);
    const QImage first = bar(0), second = bar(1);
    ASSERT_FALSE(first.isNull());
    int redColumns = 0;
    for (int x = 0; x < first.width(); ++x) redColumns += first.pixelColor(x, first.height() / 2) == red;
    EXPECT_EQ(redColumns, 3) << "three short hangs, a pixel each";
    EXPECT_EQ(first.pixelColor(0, first.height() / 2), green);
    EXPECT_EQ(second.pixelColor(second.width() - 2, second.height() / 2), red);
    EXPECT_TRUE(bar(2).isNull());
    main().resize(900, 240);
    saveShot(&main(), "frmMain-uptime");
}

// Watched for twenty minutes, hung for the last one: the bar agrees with the
// figure beside it, red at its end and grey for the day before the watching.
TEST_F(ConsoleFixture, AOneMinuteHangShowsAtOnceOnTheListsBar) {
    writeSettingsWith({"受注"});
    SettingsDocument settings;
    settings.Load(appPath);
    const auto entries = ListApplications(settings.ApplicationsElement);
    ASSERT_EQ(entries.size(), 1u);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    {
        auto store = IncidentStore::openForWriting(historyPathIn(console.context.registry.folder()), false);
        store.begin(entries[0].id, IncidentKind::EngineStart, now - 1200);
        store.begin(entries[0].id, IncidentKind::Hang, now - 60);
    }
    ASSERT_TRUE(start());
    const QImage bar =
        list()->model()->index(0, Column::UptimeColumn).data(Qt::DecorationRole).value<QPixmap>().toImage();
    ASSERT_FALSE(bar.isNull());
    const int middle = bar.height() / 2;
    EXPECT_EQ(bar.pixelColor(bar.width() - 1, middle), QColor(0xd0, 0x30, 0x30)) << "the hang, inside the bar";
    EXPECT_EQ(bar.pixelColor(0, middle), QColor(0xc8, 0xc8, 0xc8)) << "nothing known of the day before";
    EXPECT_NE(cell(0, Column::UptimeColumn).toStdString().find(" %"), std::string::npos);
}

RemoteApplication remote(const std::string& machine, const std::string& id, EngineRunState run, bool known = true) {
    RemoteApplication row;
    row.machine = machine;
    row.notifyId = id;
    row.state.emplace();
    row.state->state = run;
    row.known = known;
    return row;
}

// What the title and the tray are told, change by change: the count of
// hangs, and those that began since they were last told (once, and not
// when they ended before that).
TEST(ApplicationListModelRemote, CountsHangsAndTellsThoseThatBeganAsRowsChange) {
    ApplicationListModel model;
    model.setRemoteRows({remote("web-01", "TOLVARAPP0001", EngineRunState::Hung),
                         remote("web-01", "TOLVARAPP0002", EngineRunState::Watching)});
    EXPECT_EQ(model.remoteNotAnsweringCount(), 1u);
    EXPECT_EQ(model.takeRemoteNewlyNotAnswering(), std::vector<std::string>{"TOLVARAPP0001 (web-01)"});
    using Kind = RemoteRowChange::Kind;
    const RemoteApplications none;
    const struct {
        const char* what;
        std::vector<RemoteRowChange> changes;
        std::size_t count;
        std::vector<std::string> newly;
    } steps[] = {
        {"a second hang", {{Kind::Update, 1, remote("web-01", "TOLVARAPP0002", EngineRunState::Hung)}}, 2,
         {"TOLVARAPP0002 (web-01)"}},
        {"a hang that ends", {{Kind::Update, 0, remote("web-01", "TOLVARAPP0001", EngineRunState::Watching)}}, 1, {}},
        {"a new row that is lost, then one that hangs and ends at once",
         {{Kind::Insert, 0, remote("web-00", "TOLVARAPP0009", EngineRunState::Gone)},
          {Kind::Update, 1, remote("web-01", "TOLVARAPP0001", EngineRunState::Hung)},
          {Kind::Update, 1, remote("web-01", "TOLVARAPP0001", EngineRunState::Watching)}},
         2,
         {"TOLVARAPP0009 (web-00)"}},
        {"a broker away: its rows are unknown, not hung",
         {{Kind::Update, 2, remote("web-01", "TOLVARAPP0002", EngineRunState::Hung, false)}}, 1, {}},
        {"a hung row removed", {{Kind::Remove, 0, {}}}, 0, {}},
    };
    for (const auto& step : steps) {
        model.applyRemoteChanges(step.changes, none);
        EXPECT_EQ(model.remoteNotAnsweringCount(), step.count) << step.what;
        EXPECT_EQ(model.takeRemoteNewlyNotAnswering(), step.newly) << step.what;
    }
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, Column::UptimeColumn).data().toString(), "-") << "another machine's history is there";
}

}  // namespace
}  // namespace tolvar::console::testing
