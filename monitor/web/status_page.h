#pragma once
// The status page: its first HTML, made on the server so that it shows every
// application's state without JavaScript, grouped by machine (this one
// first), and the data of the live updates (one JSON object per row, sent as
// a server-sent event). Its cost grows with the rows, once each.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/day_bar.h"
#include "monitor/web/app_status.h"
#include "monitor/web/incident_timeline.h"
#include "monitor/web/journal_tail.h"
#include "monitor/web/remote_fleet.h"
#include "settings/maintenance_windows.h"

namespace tolvar::web {

// The state in the console's words (監視中, 停止中, ...), with 保守中 (until
// when) while silenced at now and 確認済み while an acknowledged hang lasts.
std::string stateText(const AppStatus& app, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// "yyyy/mm/dd hh:mm:ss" local time, empty before the first heartbeat.
std::string lastHeartbeatText(const AppStatus& app);

std::string escapeHtml(std::string_view text);

// How long ago a state began, in words: "たった今から", "12 分前から",
// "3 時間前から", "2 日前から". The page's script says the same as time passes.
std::string sinceWords(std::int64_t since, std::int64_t now);

// The 24 hours before now in this many parts, oldest first.
inline constexpr int kBarSegments = 48;

// What this machine's history tells of one of its applications.
struct LocalHistory {
    std::optional<std::int64_t> since;  // when its present state began
    std::optional<double> uptime24h;    // nullopt: the history could not be read
    std::string bar;                    // kBarSegments of BarCell letters; empty: unknown
    bool operator==(const LocalHistory&) const = default;
};

// The bar of the 24 hours before now from the spans of the hangs in it
// (start, end; an end of nullopt lasts), unknown before knownSince.
std::string hangBar(const HangSpans& hangs, std::optional<std::int64_t> knownSince, std::int64_t now);

// One row of the page, local or of another machine, as the HTML and the
// events show it.
struct RowView {
    std::string key;  // the row's own: the identifier here, machine/identifier for another machine
    std::string machine, notifyId, name;
    std::string state;      // watching, hung, ..., none (no engine), unknown (its broker cannot be reached)
    std::string stateText;  // with 保守中 (until when) and 確認済み, as the console shows them
    bool down = false;      // hung, restart pending or gone
    std::optional<std::int64_t> since;
    std::string lastHeartbeat;
    std::optional<std::chrono::system_clock::time_point> silencedUntil;
    bool acknowledged = false;
    bool local = true;
    std::optional<double> uptime24h;
    std::string bar;
    std::optional<std::uint64_t> lastCheckMs;  // an application the engine checks itself
    // The window under way or the next one, in words; local rows only.
    std::string maintenance;
};

// now: whether a silence still lasts.
RowView localRow(const AppStatus& app, const std::string& machine, const LocalHistory* history,
                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
RowView remoteRow(const RemoteApp& app, const RemoteMachine& machine,
                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// What the page shows besides the states, by who reads it.
struct PageView {
    bool loginOffered = false;  // users are configured and this reader is none of them
    std::string user;           // who logged in; empty: nobody
    // The last journal lines of each application by id; only ever filled
    // for a reader who logged in.
    std::map<std::string, std::vector<JournalLine>> journals;
    std::string machine{};  // this machine's name
    std::int64_t now = 0;   // Unix seconds, for the "since" words
    std::map<std::string, LocalHistory> history{};  // of this machine's applications, by identifier
    // The other machines; none: only this one is shown. Their notices are
    // shown only to a reader who logged in, after this machine's journals.
    std::shared_ptr<const FleetSnapshot> fleet{};
    std::string fleetCursor{};  // where the page's live updates of the fleet begin
    // An operator's token for the actions; empty: the page offers none.
    std::string actionToken{};
    // The planned maintenance, shown to every reader (maintenanceSectionHtml),
    // and in this machine's rows (a column 保守 while one applies) the
    // window that applies to each.
    std::string maintenanceHtml{};
    std::vector<settings::MaintenanceWindow> windows{};
    // The hangs of each application with what people did meanwhile, by id;
    // only ever filled for a reader who logged in.
    std::map<std::string, std::vector<IncidentTimeline>> timelines{};
};

// A row's window: "保守中 NAME ～ END" while one is under way, else
// "次の保守 NAME START ～ END", else empty; times in local time.
std::string rowMaintenanceText(const std::vector<settings::MaintenanceWindow>& windows, const std::string& notifyId,
                               std::chrono::system_clock::time_point now);

std::string renderStatusPage(const std::vector<AppStatus>& apps, const PageView& view = {});

// {"key", "machine", "id", "name", "state", "state_text", "down", "up",
// "since", "last_heartbeat", "silenced_until", "acknowledged"}, with
// "uptime_24h" and "bar" for a local row whose history is known and
// "check_ms" for one whose engine checks it.
std::string rowEventJson(const RowView& row);

// The lines of a journal the page shows: the engine's own messages, not the
// deliveries that went well nor the broker link's comings and goings, and
// never a line the engine did not write; the last count of them.
std::vector<JournalLine> shownJournalLines(const std::vector<JournalLine>& lines, std::size_t count);

}  // namespace tolvar::web
