/*
 * Checks parseReplyLine against a table of raw reply lines, each paired with whether it should
 * parse and, if it should, the code, the last-line flag and the text after the separator. Per the
 * table, a valid line starts with exactly three digits, the first from 1 to 5 and the second from
 * 0 to 5. The digits are followed by nothing, a space or a hyphen, and a hyphen marks a line that
 * is not the last.
 */
#include <gtest/gtest.h>

#include "mail/core/smtp_reply.h"

namespace tolvar::mail {
namespace {

TEST(SmtpReply, ParsesCodeLastLineFlagAndText) {
    struct Case {
        std::string line;
        bool valid;
        int code;
        bool last;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"220 mx ready", true, 220, true, "mx ready"},
        {"250-PIPELINING", true, 250, false, "PIPELINING"},
        {"250", true, 250, true, ""},
        {"334 ", true, 334, true, ""},
        {"550 5.1.1 <x>: no such user", true, 550, true, "5.1.1 <x>: no such user"},
        {"101 wait", true, 101, true, "wait"},
        {"hello", false, 0, false, ""},
        {"junk", false, 0, false, ""},
        {"", false, 0, false, ""},
        {"25", false, 0, false, ""},
        {"999 x", false, 0, false, ""},
        {"600 x", false, 0, false, ""},
        {"060 x", false, 0, false, ""},
        {"260 x", false, 0, false, ""},
        {"2500 x", false, 0, false, ""},
        {"250x", false, 0, false, ""},
        {"25a ok", false, 0, false, ""},
        {" 250 ok", false, 0, false, ""},
    };
    for (const auto& test : cases) {
        // All cases share one test, so each failure below is labelled with its input line.
        SCOPED_TRACE(test.line);
        const auto reply = parseReplyLine(test.line);
        // ASSERT ends the test at the first case whose validity is wrong, so the field checks
        // never run on a reply that should not exist.
        ASSERT_EQ(reply.has_value(), test.valid);
        if (!reply) continue;
        EXPECT_EQ(reply->code, test.code);
        EXPECT_EQ(reply->last, test.last);
        EXPECT_EQ(reply->text, test.text);
    }
}

}  // namespace
}  // namespace tolvar::mail
