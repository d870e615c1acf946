/*
 * Breaks a logical line into rows at byte offsets and converts between bytes and display columns,
 * reading the wrap mode, margins, tab stop and break rules from the shared settings. resetMargin
 * sets margin_ before a pass over every line, and in the no-wrap mode wrapInto only widens margin_
 * to the widest line. In the other modes fit finds where the margin falls and records each
 * character start, and wrapInto then moves that break for word wrap, kinsoku and face words. The
 * lead-byte table follows the font charset only through refreshCodePage.
 */
#include "editor/core/line_layout.h"

#include <algorithm>
#include <cstring>

namespace tolvar::quillo {

namespace {
// Only ASCII letters and digits count; a trail byte can fall in this range, so wrapInto also
// checks that the character is one byte long.
bool isAlnumByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
}  // namespace

LineLayout::LineLayout(const EditorSettings& settings)
    : settings_(settings), leadBytes_(codePageForCharset(settings.fontCharset)) {}

void LineLayout::refreshCodePage() { leadBytes_ = LeadByteTable(codePageForCharset(settings_.fontCharset)); }

int LineLayout::tabSpace() const { return settings_.tabStop(); }

// In Window mode 80 visible columns give 77, and fewer than 19 give the floor of 16; the no-wrap
// mode starts at 16 for wrapInto to widen.
int LineLayout::resetMargin() {
    switch (settings_.wrapMode) {
    case LineWrap::Columns: margin_ = std::max(settings_.marginNormal, settings_.marginQuote); break;
    case LineWrap::Window: margin_ = std::max(visibleColumns_ - 3, 16); break;
    default: margin_ = 16; break;
    }
    return margin_;
}

std::size_t LineLayout::columns(std::string_view text, std::size_t from, std::size_t to) const {
    const auto tab = static_cast<std::size_t>(tabSpace());
    // Without a tab each byte is one column. With a tab stop of 4, the text a, tab, b ends at
    // columns 1, 4 and 5.
    if (std::memchr(text.data() + from, '\t', to - from) == nullptr) return to - from;
    std::size_t col = 0;
    for (std::size_t i = from; i < to; ++i) col += text[i] == '\t' ? tab - col % tab : 1;
    return col;
}

std::size_t LineLayout::offsetAtColumn(std::string_view text, std::size_t from, std::size_t to,
                                       std::size_t column, int rounding) const {
    const auto tab = static_cast<std::size_t>(tabSpace());
    std::size_t col = 0;
    std::size_t i = from;
    while (i < to && col < column) {
        const std::size_t len = std::min(charLength(text, i), to - i);
        const std::size_t width = text[i] == '\t' ? tab - col % tab : len;
        // With a tab stop of 4 and column 2 inside a leading tab, rounding > 0 returns 1, past the
        // tab, and otherwise 0.
        if (col + width > column) return rounding > 0 ? i + len : i;
        col += width;
        i += len;
    }
    return i;
}

int LineLayout::widthFor(std::string_view text) const {
    if (settings_.wrapMode == LineWrap::Window) return margin_;
    const std::string& prefix = settings_.prefix;
    if (!prefix.empty() && text.size() > prefix.size() && text.starts_with(prefix)) {
        return settings_.marginQuote;
    }
    return settings_.marginNormal;
}

// The first break candidate of the row, or text.size() when the rest fits.
std::size_t LineLayout::fit(std::string_view text, std::size_t rowStart, int width,
                            std::vector<std::size_t>& starts) const {
    const auto tab = static_cast<std::size_t>(tabSpace());
    const auto w = static_cast<std::size_t>(width);
    starts.clear();
    std::size_t col = 0;
    for (std::size_t i = rowStart; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        std::size_t cw = 1;
        if (c == '\t') {
            cw = tab - col % tab;
        } else if (leadBytes_.isLead(c)) {
            if (i + 1 >= text.size()) return text.size();  // a lone lead byte ends the walk
            len = cw = 2;
        }
        starts.push_back(i);
        // With width 10, ten one-byte characters return 10, because the row closes after the
        // character that reaches the margin exactly.
        if (col + cw == w) return i + len;
        // A character that crosses the margin begins the next row, unless it is the row's first;
        // the first stays whole so that every row holds at least one character.
        if (col + cw > w) return i == rowStart ? i + len : i;
        col += cw;
        i += len;
    }
    return text.size();
}

bool LineLayout::inSet(std::string_view set, std::string_view text, std::size_t at) const {
    if (at >= text.size()) return false;
    const std::size_t len = charLength(text, at);
    for (std::size_t i = 0; i < set.size(); i += charLength(set, i)) {
        const std::size_t entry = charLength(set, i);
        if (entry == len && set.compare(i, entry, text.substr(at, len)) == 0) return true;
    }
    return false;
}

bool LineLayout::isCharStart(std::string_view text, std::size_t rowStart, std::size_t at) const {
    std::size_t i = rowStart;
    while (i < at) i += charLength(text, i);
    return i == at;
}

std::vector<std::uint32_t> LineLayout::wrap(std::string_view text) {
    std::vector<std::uint32_t> breaks;
    wrapInto(text, breaks);
    return breaks;
}

void LineLayout::wrapInto(std::string_view text, std::vector<std::uint32_t>& breaks) {
    const bool hasTab = std::memchr(text.data(), '\t', text.size()) != nullptr;
    if (settings_.wrapMode == LineWrap::None) {
        const std::size_t width = hasTab ? columns(text, 0, text.size()) : text.size();
        margin_ = static_cast<int>(std::max<std::size_t>(static_cast<std::size_t>(margin_), width));
        return;
    }
    const int width = widthFor(text);
    // Every byte takes at most one column, so a short line without tabs fits.
    if (!hasTab && text.size() <= static_cast<std::size_t>(width)) return;

    thread_local std::vector<std::size_t> starts;
    std::size_t rowStart = 0;
    for (;;) {
        std::size_t cand = fit(text, rowStart, width, starts);
        if (cand >= text.size()) break;
        const auto before = [&](std::size_t at) {
            const auto it = std::lower_bound(starts.begin(), starts.end(), at);
            return it == starts.begin() ? rowStart : *(it - 1);
        };

        // With width 8, "hello world" gives candidate 8 at the r; the walk steps back over r, o
        // and w and stops at the space, so world moves to the next row whole.
        if (settings_.wordWrap) {
            std::size_t c = cand;
            while (c > rowStart && isAlnumByte(static_cast<unsigned char>(text[c])) &&
                   charLength(text, c) == 1) {
                const std::size_t prev = before(c);
                if (!isAlnumByte(static_cast<unsigned char>(text[prev])) || charLength(text, prev) != 1) break;
                c = prev;
            }
            if (c > rowStart) cand = c;  // an overlong word is broken at the margin
        }

        // Breaks before a kinsokuEnd character and after a kinsokuBegin one; the second can leave
        // the row past the margin.
        if (settings_.kinsokuWrap) {
            const std::size_t prev = before(cand);
            if (prev > rowStart && inSet(settings_.kinsokuEnd, text, prev)) cand = prev;
            if (inSet(settings_.kinsokuBegin, text, cand)) cand += charLength(text, cand);
        }

        // A d-byte word is searched for in the 2(d - 1) bytes starting d - 1 before the break, so
        // only matches that span the break are found: with d = 4 and break 20 the window is 17 to
        // 23. A match moves the break before the word, and a later word in the list can move it
        // again.
        if (settings_.faceWrap) {
            for (const FaceWord& word : settings_.faceList) {
                const std::size_t d = word.text.size();
                if (!word.enabled || d <= 1) continue;
                const std::size_t from = std::max(cand >= d - 1 ? cand - (d - 1) : 0, rowStart + 1);
                const std::size_t to = std::min(from + 2 * (d - 1), text.size());
                if (from >= to) continue;
                const std::size_t found = text.substr(from, to - from).find(word.text);
                if (found != std::string_view::npos && isCharStart(text, rowStart, from + found)) {
                    cand = from + found;
                }
            }
        }

        // A break at or before rowStart would make an empty row that never advances, so the plain
        // margin candidate is used instead.
        if (cand <= rowStart || cand >= text.size()) {
            if (cand <= rowStart) cand = starts.empty() ? text.size() : fit(text, rowStart, width, starts);
            if (cand >= text.size()) break;
        }
        breaks.push_back(static_cast<std::uint32_t>(cand));
        rowStart = cand;
    }
}

}  // namespace tolvar::quillo
