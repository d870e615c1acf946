/*
 * Parses one line of a server reply into its code, whether more lines follow, and its text, or
 * gives nullopt for anything else.
 */
#include "mail/core/smtp_reply.h"

namespace tolvar::mail {

std::optional<SmtpReplyLine> parseReplyLine(std::string_view line) {
    if (line.size() < 3) return std::nullopt;
    const auto digit = [&](std::size_t i, char high) { return line[i] >= '0' && line[i] <= high; };
    // The first digit must be 1 to 5, the second 0 to 5 and the third any digit, so "250" passes
    // but "260" and "099" do not.
    if (line[0] < '1' || !digit(0, '5') || !digit(1, '5') || !digit(2, '9')) return std::nullopt;
    SmtpReplyLine reply;
    reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (line.size() > 3) {
        if (line[3] != ' ' && line[3] != '-') return std::nullopt;
        reply.last = line[3] == ' ';
        reply.text = std::string(line.substr(4));
    }
    return reply;
}

}  // namespace tolvar::mail
