#pragma once
// Finding line ends in text: CR LF, LF and, where the text's kind allows
// it, a lone CR.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar {

enum class LoneCr {
    EndsLine,  // CR LF, lone CR and lone LF each end a line (the editor)
    IsText,    // only LF ends a line, one CR before it is part of the end (files)
};

struct LineEndSpan {
    std::size_t at = std::string_view::npos;  // npos: no line end
    std::size_t size = 0;
};

// The first line end at or after `from`.
constexpr LineEndSpan findLineEnd(std::string_view text, std::size_t from, LoneCr loneCr) {
    // find_first_of would test every byte against the set: one search per byte.
    std::size_t at = from;
    if (loneCr == LoneCr::IsText) {
        at = text.find('\n', from);
    } else {
        while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
        if (at >= text.size()) at = std::string_view::npos;
    }
    if (at == std::string_view::npos) return {};
    if (text[at] == '\r') return {at, at + 1 < text.size() && text[at + 1] == '\n' ? 2u : 1u};
    if (at > from && text[at - 1] == '\r') return {at - 1, 2};
    return {at, 1};
}

// Calls onLine(line) for each line without its end. Text after the last line
// end is a last line; an empty text has no lines, and a text that ends with a
// line end has no empty line after it.
template <typename OnLine>
void forEachLine(std::string_view text, LoneCr loneCr, OnLine&& onLine) {
    std::size_t start = 0;
    while (start < text.size()) {
        const LineEndSpan end = findLineEnd(text, start, loneCr);
        if (end.at == std::string_view::npos) {
            onLine(text.substr(start));
            return;
        }
        onLine(text.substr(start, end.at - start));
        start = end.at + end.size;
    }
}

// Every line end (CR LF, lone CR, lone LF) written as `end`: CR LF for mail,
// LF for chat messages.
inline std::string withLineEnds(std::string_view text, std::string_view end) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t from = 0;;) {
        const LineEndSpan found = findLineEnd(text, from, LoneCr::EndsLine);
        if (found.at == std::string_view::npos) return out.append(text.substr(from));
        out.append(text.substr(from, found.at - from)).append(end);
        from = found.at + found.size;
    }
}

}  // namespace tolvar
