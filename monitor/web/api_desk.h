#pragma once
// The read API: each application's state and history as JSON, and an
// application's incidents. The history comes from the machine's incident
// store through the functions given; a store that cannot be read leaves the
// history's fields null (the states are still served) and the incidents 503.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/incident_store.h"
#include "monitor/web/app_status.h"
#include "monitor/web/http_answer.h"
#include "monitor/web/incident_timeline.h"
#include "monitor/web/remote_fleet.h"
#include "monitor/web/status_page.h"

namespace tolvar::web {

inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";
// Incidents without a since: those of the last 30 days.
inline constexpr std::int64_t kDefaultIncidentDays = 30;

class ApiDesk {
public:
    // nullopt: the store could not be read.
    using Summary = std::function<std::optional<ApplicationHistory>(std::int32_t applicationId, std::int64_t now)>;
    using Incidents =
        std::function<std::optional<std::vector<Incident>>(std::int32_t applicationId, std::int64_t since)>;
    using Now = std::function<std::int64_t()>;  // Unix seconds

    // machine: this machine's name, for applications whose engine has not said its own.
    ApiDesk(std::string machine, Summary summary, Incidents incidents, Now now);

    // {"applications": [...]}: this machine's, then the other machines' of
    // fleet (their history is on their own machines: no uptime). Who
    // acknowledged names a person: only for a user who logged in.
    HttpAnswer applications(const std::vector<AppStatus>& apps, const FleetSnapshot* fleet, bool loggedIn) const;
    // What the page shows of a local application's history: since when, its
    // 24-hour bar and uptime.
    LocalHistory localHistory(const AppStatus& app, std::int64_t now) const;
    const std::string& machine() const { return machine_; }
    // since: the argument as it came, if any. With each hang's timeline.
    HttpAnswer incidents(const std::vector<AppStatus>& apps, std::int32_t applicationId,
                         const std::optional<std::string>& since) const;

    // The hangs since then with their timelines; nullopt: the store could not be read.
    std::optional<std::vector<IncidentTimeline>> timelines(std::int32_t applicationId, std::int64_t since) const;

private:
    // When the application's present state began, as far as the history tells.
    // incidents: those of the last kDefaultIncidentDays, as far as they could be read.
    static std::optional<std::int64_t> stateSince(const AppStatus& app,
                                                  const std::optional<ApplicationHistory>& history,
                                                  const std::optional<std::vector<Incident>>& incidents);

    std::string machine_;
    Summary summary_;
    Incidents incidents_;
    Now now_;
};

// {"error": text} with that status.
HttpAnswer jsonError(int status, std::string_view text);

}  // namespace tolvar::web
