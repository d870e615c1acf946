#pragma once
// The metrics in Prometheus' text exposition format (version 0.0.4).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/incident_store.h"
#include "monitor/web/app_status.h"

namespace tolvar::web {

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the format quotes it: backslash, double quote and line feed escaped.
std::string escapeLabelValue(std::string_view value);

// Every family once with its HELP and TYPE, then one sample per application;
// then tolvar-web's own counter. The applications' part changes only with the
// status, so a server may keep it between scrapes.
std::string renderApplicationMetrics(const std::vector<AppStatus>& apps);
std::string renderPushMetrics(std::uint64_t pushRejected);
std::string renderMetrics(const std::vector<AppStatus>& apps, std::uint64_t pushRejected);

// From the machine's history as of now (seconds since 1970): since when each
// application has been down, its uptime over 24 hours, 7 and 30 days, and
// whether the history could be read at all. Changes with time, so read
// again each minute (HistoryDigest); a history that cannot be read gives no
// sample of the applications and says so.
std::string renderHistoryMetrics(const std::vector<AppStatus>& apps, const IncidentStore& history,
                                 std::int64_t now);

}  // namespace tolvar::web
