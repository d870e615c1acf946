#pragma once
// How a period of an application's history becomes a bar of cells (pixels in
// the console, parts of the status page's bar): one rule for every view, so
// that they agree. A cell is down when any hang touches it, however short, so
// a hang shows at once at any width; else unknown while nothing was known of
// the application for all of it (before monitoring began); else up.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvar {

// The stored letters of the status page's bar.
enum class BarCell : char { Up = '1', Down = '0', Unknown = '-' };

// (start, end) in seconds since 1970; an end of nullopt lasts until `to`.
using HangSpans = std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>;

// The cells of [from, to) in `cells` equal parts, oldest first, as their
// letters. knownSince: the earliest time the history knows of the
// application; nullopt: it knows nothing.
std::string dayBarCells(const HangSpans& hangs, std::optional<std::int64_t> knownSince, std::int64_t from,
                        std::int64_t to, int cells);

}  // namespace tolvar
