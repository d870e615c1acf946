/*
 * Turns the engine's journal into lines for the status page. lastJournalLines reads a bounded tail
 * of the file, converts each line from CP932 to UTF-8 and splits it with readableJournalLine.
 * isShownJournalLine then decides which of those lines a reader sees. currentJournalFile names
 * today's file from the journal options, or gives none.
 */
#include "monitor/web/journal_tail.h"

#include "platform/codepage.h"
#include "platform/file_tail.h"
#include "settings/clsLog.h"

namespace tolvar::web {

JournalLine readableJournalLine(std::string_view whole) {
    std::string_view line = whole;
    std::string_view fields[4];
    std::size_t count = 0;
    // Splits off at most four tab-ended fields, and whatever follows the fourth tab, tabs
    // included, stays the message. For example, "T\tI\tS\t1\tdisk\tfull" gives the fields T, I, S
    // and 1, the message "disk\tfull", and error true.
    while (count < 4) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        fields[count++] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    // A line with fewer than four tabs, or whose first field is not 19 characters like yyyy/mm/dd
    // hh:mm:ss, keeps its whole text as the message with an empty time. isShownJournalLine then
    // hides it.
    if (count < 4 || fields[0].size() != 19) return {{}, false, std::string(whole)};
    return {std::string(fields[0]), fields[3] == "1", std::string(line)};
}

bool isShownJournalLine(const JournalLine& line) {
    if (line.time.empty()) return false;
    // A delivery about to go or gone well, and the broker link's comings and goings.
    const bool bookkeeping = line.message.find("を送信します: ") != std::string::npos ||
                             line.message.find("を送信しました: ") != std::string::npos ||
                             line.message.starts_with("MQTT ");
    // An error line is shown even when it matches the bookkeeping patterns.
    return !bookkeeping || line.error;
}

std::string currentJournalFile(const settings::JournalOptions& journal, const std::string& notifyId) {
    if (!journal.saveToFile || journal.folder.empty()) return {};
    return settings::clsLog().GetCurLogFilePath(journal.folder, static_cast<std::int32_t>(journal.period), notifyId);
}

std::vector<JournalLine> lastJournalLines(const std::filesystem::path& file, std::size_t count, std::size_t maxBytes) {
    std::vector<JournalLine> lines;
    for (const std::string& line : lastLinesOf(file, count, maxBytes, EmptyLines::Skip))
        lines.push_back(readableJournalLine(cp932ToUtf8(line, OnInvalid::Replace)));
    return lines;
}

}  // namespace tolvar::web
