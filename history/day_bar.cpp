#include "history/day_bar.h"

#include <algorithm>

namespace tolvar {

std::string dayBarCells(const HangSpans& hangs, std::optional<std::int64_t> knownSince, std::int64_t from,
                        std::int64_t to, int cells) {
    if (cells <= 0) return {};
    to = std::max(to, from + 1);
    const std::int64_t length = to - from;
    const std::int64_t count = cells;
    // The second at holds cell (at - from) * count / length: the cells split the seconds evenly.
    const auto cellOf = [&](std::int64_t at) {
        return std::clamp<std::int64_t>((at - from) * count / length, 0, count - 1);
    };
    std::string bar(static_cast<std::size_t>(cells), static_cast<char>(BarCell::Unknown));
    if (knownSince && *knownSince < to)
        std::fill(bar.begin() + cellOf(std::max(*knownSince, from)), bar.end(), static_cast<char>(BarCell::Up));
    for (const auto& [start, end] : hangs) {
        const std::int64_t last = std::min(end.value_or(to), to);  // the hang holds the seconds [start, last)
        if (start >= to || last < start || last <= from) continue;
        for (std::int64_t i = cellOf(std::max(start, from)); i <= cellOf(std::max(last - 1, start)); ++i)
            bar[static_cast<std::size_t>(i)] = static_cast<char>(BarCell::Down);
    }
    return bar;
}

}  // namespace tolvar
