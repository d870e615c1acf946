// The watched servers' rows as the view follows them: change by change, so
// that one state among thousands of rows costs one row.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <tuple>

#include "console/core/remote_applications.h"

namespace tolvar::console {
namespace {

using channel::BrokerLinkState;
using channel::EngineRunState;
using Kind = RemoteRowChange::Kind;

// Broker settings for one machine; servers differ only in machine name.
settings::Broker server(std::string machine) { return {"mqtt://127.0.0.1:1883", "", "", "", "tolvar", std::move(machine)}; }

// Builds a retained state message for one application, on the topic
// tolvar/<machine>/<identifier>/state, with the status as JSON.
channel::BrokerMessage state(const std::string& machine, int app, EngineRunState run) {
    channel::EngineStatus engine;
    engine.state = run;
    engine.application = "app" + std::to_string(app);
    char id[32];
    // The identifier is padded to four digits, e.g. 5 gives TOLVARAPP0005, which is 13 characters
    // long.
    std::snprintf(id, sizeof id, "TOLVARAPP%04d", app);
    return {"tolvar/" + machine + "/" + id + "/state", channel::engineStatusJson(engine, std::chrono::system_clock::now()),
            true};
}

// What a view does with the changes: its copy of the rows, kept by them alone.
void replay(std::vector<RemoteApplication>& mirror, const std::vector<RemoteRowChange>& changes) {
    // Changes are applied in order, and each index refers to the rows as the earlier changes left
    // them.
    for (const RemoteRowChange& change : changes) {
        // An insert may land at the end (at equal to size); an update or a remove needs an
        // existing row.
        ASSERT_LE(change.at, mirror.size() - (change.kind == Kind::Insert ? 0 : 1));
        const auto at = mirror.begin() + static_cast<std::ptrdiff_t>(change.at);
        if (change.kind == Kind::Insert) mirror.insert(at, change.row);
        if (change.kind == Kind::Update) *at = change.row;
        if (change.kind == Kind::Remove) mirror.erase(at);
    }
}

// Random states, clears, wills, removals and links on machines whose names
// sort against their order in the list (and two servers of one machine): a
// view that follows the changes always has the table's rows.
TEST(RemoteApplicationsChanges, AViewThatFollowsThemHasTheTablesRows) {
    // The names are out of sorted order and web-01 appears twice, so rows must sort by machine,
    // then server.
    const std::vector<std::string> machines = {"web-03", "web-01", "web-02", "web-01"};
    std::vector<settings::Broker> servers;
    for (const std::string& machine : machines) servers.push_back(server(machine));
    RemoteApplications table(servers);
    std::vector<RemoteApplication> mirror = table.rows();
    ASSERT_EQ(mirror.size(), machines.size()) << "each server's own row";
    EXPECT_TRUE(table.takeChanges().empty());

    // A fixed seed keeps the 3000 steps the same on every run.
    std::mt19937 random(7);
    const EngineRunState runs[] = {EngineRunState::Watching, EngineRunState::Hung, EngineRunState::Stopped};
    for (int step = 0; step < 3000; ++step) {
        const std::size_t at = random() % machines.size();
        const int app = static_cast<int>(random() % 12) + 1;
        switch (random() % 8) {
            // An empty retained payload clears that application's state.
            case 0: table.apply(at, {state(machines[at], app, runs[0]).topic, "", true}); break;
            case 1: table.apply(at, {state(machines[at], app, runs[0]).topic, R"({"state":"gone"})", true}); break;
            // Skipping "tolvar/", the machine name and the next "/" (machine size + 8) leaves the
            // 13-character identifier.
            case 2: table.remove(at, state(machines[at], app, runs[0]).topic.substr(machines[at].size() + 8, 13)); break;
            case 3:
                table.setLink(at, {random() % 2 ? BrokerLinkState::Connected : BrokerLinkState::Lost, "x"});
                break;
            default: table.apply(at, state(machines[at], app, runs[random() % 3])); break;
        }
        // Changes are taken at random intervals, so several build up between replays; they are
        // also taken once at the last step.
        if (random() % 5 == 0 || step == 2999) {
            replay(mirror, table.takeChanges());
            ASSERT_EQ(mirror, table.rows()) << "step " << step;
        }
    }
    const auto rows = table.rows();
    // Rows stay ordered by machine, then server, then notify identifier.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::tie(a.machine, a.server, a.notifyId) < std::tie(b.machine, b.server, b.notifyId);
    }));
}

TEST(RemoteApplicationsChanges, EachNamesOnlyTheRowsItTouches) {
    // Server 0 is web-02, which sorts after web-01, so its rows start at index 1.
    RemoteApplications table({server("web-02"), server("web-01")});
    // Rows: web-01's own (0), web-02's own (1).
    struct Step {
        const char* what;
        std::function<bool(RemoteApplications&)> act;
        std::vector<std::pair<Kind, std::size_t>> changes;
    } steps[] = {
        {"a first state takes the server's own row's place",
         [](auto& t) { return t.apply(0, state("web-02", 5, EngineRunState::Watching)); },
         {{Kind::Remove, 1}, {Kind::Insert, 1}}},
        {"a second one sorts in by its identifier",
         [](auto& t) { return t.apply(0, state("web-02", 3, EngineRunState::Watching)); }, {{Kind::Insert, 1}}},
        {"a new state of one row is that row",
         [](auto& t) { return t.apply(0, state("web-02", 5, EngineRunState::Hung)); }, {{Kind::Update, 2}}},
        {"the same state again is nothing",
         [](auto& t) { return t.apply(0, state("web-02", 5, EngineRunState::Hung)); }, {}},
        {"a link names every row of its server and no other",
         [](auto& t) { return t.setLink(0, {BrokerLinkState::Connected, ""}); }, {{Kind::Update, 1}, {Kind::Update, 2}}},
        {"the last row cleared gives the server its own row back",
         [](auto& t) {
             // Clearing app 5 removes index 2. Removing app 3 first inserts the server's own row
             // at 1, which pushes app 3 to index 2, where it is then removed.
             return t.apply(0, {state("web-02", 5, EngineRunState::Hung).topic, "", true}) &&
                    t.remove(0, "TOLVARAPP0003");
         },
         {{Kind::Remove, 2}, {Kind::Insert, 1}, {Kind::Remove, 2}}},
    };
    for (auto& step : steps) {
        const bool changed = step.act(table);
        std::vector<std::pair<Kind, std::size_t>> seen;
        for (const RemoteRowChange& change : table.takeChanges()) seen.emplace_back(change.kind, change.at);
        EXPECT_EQ(seen, step.changes) << step.what;
        // The return value is true exactly when the step reported changes.
        EXPECT_EQ(changed, !step.changes.empty()) << step.what;
    }
    // Both servers end with only their own row.
    EXPECT_EQ(table.rowCount(), 2u);
}

}  // namespace
}  // namespace tolvar::console
