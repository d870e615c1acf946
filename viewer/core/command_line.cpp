/*
 * Splits the viewer's paths in two ways: splitCommandLine takes a whole line and picks the quoted
 * or unquoted form from its first non-blank character, while pathsFromArguments takes shell-split
 * arguments and sends only those starting with a quote through the quoted splitter. Every path
 * passes addPath, which drops empty ones and stops adding at kMaxPaths.
 */
#include "viewer/core/command_line.h"

namespace tolvar::kelvo {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

void addPath(std::vector<std::string>& paths, std::string_view path) {
    if (!path.empty() && paths.size() < kMaxPaths) paths.emplace_back(path);
}

// Expects the line to start with a quote, which both callers check. Example: "a b" "c" loses its
// outer quotes, becomes a b" "c, and splits into a b and c.
void splitQuoted(std::string_view line, std::vector<std::string>& paths) {
    line.remove_prefix(1);
    // Only a closing quote is dropped: a line that lost it keeps its last
    // character.
    if (!line.empty() && line.back() == '"') line.remove_suffix(1);
    constexpr std::string_view separator = "\" \"";
    for (;;) {
        const std::size_t at = line.find(separator);
        // With no separator left, substr takes the rest of the line.
        addPath(paths, line.substr(0, at));
        if (at == std::string_view::npos) break;
        line.remove_prefix(at + separator.size());
    }
}

void splitUnquoted(std::string_view line, std::vector<std::string>& paths) {
    std::size_t start = 0;
    bool open = false;
    // i reaches line.size() so that a word running to the end is closed there; "a  b\tc" gives a,
    // b and c.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        const bool ends = i == line.size() || isBlank(line[i]);
        if (ends && open) {
            addPath(paths, line.substr(start, i - start));
            open = false;
        } else if (!ends && !open) {
            // Stops before opening a word that could not be kept.
            if (paths.size() == kMaxPaths) break;
            start = i;
            open = true;
        }
    }
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> paths;
    line = trimmed(line);
    // A line of only spaces and TABs gives no paths.
    if (line.empty()) return paths;
    if (line.front() == '"')
        splitQuoted(line, paths);
    else
        splitUnquoted(line, paths);
    return paths;
}

std::vector<std::string> pathsFromArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    for (const auto& argument : arguments) {
        if (paths.size() == kMaxPaths) break;
        const std::string_view text = trimmed(argument);
        if (!text.empty() && text.front() == '"') {
            std::vector<std::string> quoted;
            splitQuoted(text, quoted);
            for (auto& path : quoted) addPath(paths, path);
        } else {
            // The untrimmed argument is kept, so its surrounding blanks stay in the path.
            addPath(paths, argument);
        }
    }
    return paths;
}

}  // namespace tolvar::kelvo
