#pragma once
// The last lines of an application's journal, for the status page of a user
// who logged in: read from the end of today's file with a bound, and put in
// a form for people (time, message, whether it was an error) without the
// engine's session and flag fields.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings/application_settings.h"

namespace tolvar::web {

struct JournalLine {
    std::string time;  // as written, yyyy/mm/dd hh:mm:ss; empty for a line of another shape
    bool error = false;
    std::string message;
    bool operator==(const JournalLine&) const = default;
};

// "time\tid\tsession\tflag\tmessage" as the engine writes it; any other
// line is all message.
JournalLine readableJournalLine(std::string_view line);

// Whether a reader of the page is shown the line: the engine's own messages,
// not the deliveries that went well nor the broker link's comings and
// goings, and never a line the engine did not write (no time).
bool isShownJournalLine(const JournalLine& line);

// The journal file the engine of notifyId writes today; empty when it keeps none.
std::string currentJournalFile(const settings::JournalOptions& journal, const std::string& notifyId);

// Up to count lines, oldest first, from at most maxBytes at the file's end
// (a cut first line is dropped); none when the file cannot be read.
std::vector<JournalLine> lastJournalLines(const std::filesystem::path& file, std::size_t count,
                                          std::size_t maxBytes = 64 * 1024);

}  // namespace tolvar::web
