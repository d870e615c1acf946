#pragma once
// The metrics in Prometheus' text exposition format (version 0.0.4).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/web/app_status.h"

namespace tolvar::web {

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the format quotes it: backslash, double quote and line feed escaped.
std::string escapeLabelValue(std::string_view value);

// Every family once with its HELP and TYPE, then one sample per application.
std::string renderMetrics(const std::vector<AppStatus>& apps, std::uint64_t pushRejected);

}  // namespace tolvar::web
