#include "monitor/web/journal_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/unique_fd.h"
#include "settings/clsLog.h"

namespace tolvar::web {

JournalLine readableJournalLine(std::string_view whole) {
    std::string_view line = whole;
    std::string_view fields[4];
    std::size_t count = 0;
    while (count < 4) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        fields[count++] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    if (count < 4 || fields[0].size() != 19) return {{}, false, std::string(whole)};
    return {std::string(fields[0]), fields[3] == "1", std::string(line)};
}

std::string currentJournalFile(const settings::JournalOptions& journal, const std::string& notifyId) {
    if (!journal.saveToFile || journal.folder.empty()) return {};
    return settings::clsLog().GetCurLogFilePath(journal.folder, static_cast<std::int32_t>(journal.period), notifyId);
}

std::vector<JournalLine> lastJournalLines(const std::filesystem::path& file, std::size_t count, std::size_t maxBytes) {
    // Non-blocking: a FIFO put in a journal's place must not hold the page.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    const auto size = static_cast<std::size_t>(status.st_size);
    const std::size_t start = size > maxBytes ? size - maxBytes : 0;
    std::string bytes(size - start, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    std::string_view text(bytes);
    if (start > 0) {
        const std::size_t end = text.find('\n');
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    std::vector<JournalLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        lines.push_back(readableJournalLine(cp932ToUtf8(line, OnInvalid::Replace)));
    }
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

}  // namespace tolvar::web
