#include "monitor/web/journal_tail.h"

#include <fstream>

#include "platform/codepage.h"

namespace tolvar::web {

namespace {
constexpr std::streamoff kTailBytes = 64 * 1024;
}

std::vector<std::string> journalTail(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || count == 0) return {};
    const std::streamoff size = in.tellg();
    const std::streamoff start = size > kTailBytes ? size - kTailBytes : 0;
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    in.seekg(start);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));

    std::size_t begin = 0;
    if (start > 0) {
        // The first line was cut by the start of the read.
        const auto firstEnd = bytes.find('\n');
        begin = firstEnd == std::string::npos ? bytes.size() : firstEnd + 1;
    }
    std::vector<std::string> lines;
    while (begin < bytes.size()) {
        auto end = bytes.find('\n', begin);
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.emplace_back(line);
        begin = end + 1;
    }
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    for (std::string& line : lines) line = cp932ToUtf8(line, OnInvalid::Replace);
    return lines;
}

}  // namespace tolvar::web
