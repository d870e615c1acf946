#pragma once
// One line of a server's reply (RFC 5321 4.2): a three-digit code, then "-"
// when more lines of the same reply follow, or a space (or nothing) on the
// last line, then the text.
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::mail {

struct SmtpReplyLine {
    int code = 0;       // 100..599
    bool last = true;   // false for a "-" continuation line
    std::string text;   // what follows the separator
};

// nullopt for a line that is no reply line: fewer than three digits, a code
// outside 1xx..5xx with a second digit above 5, or another character after
// the code than "-" or a space.
std::optional<SmtpReplyLine> parseReplyLine(std::string_view line);

}  // namespace tolvar::mail
