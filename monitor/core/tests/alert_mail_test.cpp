// The texts of the notification mails as an administrator may set them,
// down to a single byte: each kind makes its mails, never an exception.
#include <gtest/gtest.h>

#include "monitor/core/alert_mail.h"
#include "monitor/core/tests/kind_mails.h"

namespace tolvar::monitor {
namespace {

// Each of the three kinds is built with ten bodies, from empty to a lone CR or a CR-less LF. The
// text after the header break must begin with the body in CRLF-ended lines, followed by an empty
// line, the report "r", another empty line and the id line built from app.id 7.
TEST(AlertMailFromSettings, EveryKindTakesABodyOfAnyLengthAndEndsItsLastLine) {
    struct Case {
        const char* body;
        const char* written;  // as the message holds it, before the report and the engine's lines
    } cases[] = {
        {"", ""},           {"x", "x\r\n"},       {"1", "1\r\n"},         {"\n", "\r\n"},
        {"\r", "\r\n"},     {"ab", "ab\r\n"},     {"ab\r\n", "ab\r\n"},   {"a\nb", "a\r\nb\r\n"},
        {"ｱ", "ｱ\r\n"},     {"\r\n\r\n", "\r\n\r\n"},
    };
    // Loopback server; kindMails only builds the mails, so no connection is made here.
    const MailServer server{"127.0.0.1", "25", "admin@example.com"};
    for (const NotificationKind kind : {NotificationKind::NoResponse, NotificationKind::AfterRestart, NotificationKind::Periodic}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(callKindTitle(kind)) + " body \"" + test.body + "\"");
            ApplicationSettings app;
            app.id = 7;
            // Every notification slot gets the same subject and the case's body, so whichever slot
            // a kind reads holds the body under test.
            for (settings::NotificationSettings& call : app.notifications) call = {"", true, "1", "件名", test.body, 1};
            app.recipients = {{"甲", "first@example.com", {true, true, true}}};
            std::vector<OutgoingMail> mails;
            ASSERT_NO_THROW(mails = testing::kindMails(app, server, kind, "r", {"l"}));
            ASSERT_EQ(mails.size(), 1u);
            const std::string& message = mails[0].message;
            // The first empty line ends the headers; everything after it is the body.
            const std::string body = message.substr(message.find("\r\n\r\n") + 4);
            // rfind at position 0 is a prefix check. With body "a\nb", the body must begin
            // "a\r\nb\r\n\r\nr\r\n\r\n" and then the id line.
            EXPECT_EQ(body.rfind(std::string(test.written) + "\r\nr\r\n\r\n監視ID: TOLVARAPP0007\r\n", 0), 0u) << body;
        }
    }
}

TEST(AlertMailFromSettings, TheTitleNamesTheRecipientPrintablyAndTheAddressIsLeftAsSetForTheSendingToJudge) {
    ApplicationSettings app;
    app.id = 7;
    // 22 bytes; giving the length keeps the embedded NUL and the CR LF after it.
    const std::string address("a@example.com\x1b]0;x\x07\0\r\n", 22);
    app.recipients = {{"甲", address, {true, true, true}}};
    const auto mails = testing::kindMails(app, {"127.0.0.1", "25", "admin@example.com"}, NotificationKind::NoResponse, "", {});
    ASSERT_EQ(mails.size(), 1u);
    // The title spells each control byte out as \x.. or \r and \n, while to keeps the raw bytes.
    EXPECT_EQ(mails[0].title, "無応答 → a@example.com\\x1b]0;x\\x07\\x00\\r\\n");
    EXPECT_EQ(mails[0].to, address);
}

}  // namespace
}  // namespace tolvar::monitor
