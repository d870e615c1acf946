/*
 * Checks prepareMessage, which turns a host's UTF-8 message into the bytes that go out, or into an
 * upper-case error with empty bytes. The host's header fields are kept in order. Date (from the
 * given time) and MIME-Version are added after them when absent, followed by Content-Type and
 * Content-Transfer-Encoding labels. The body goes as ISO-2022-JP when that charset holds it and as
 * UTF-8 otherwise, and base64 is chosen when a line would pass kMaxLineOctets. Bcc fields are
 * dropped and long header lines are folded. header and body split the result at the first blank
 * line.
 */
#include <gtest/gtest.h>

#include <regex>

#include "mail/core/iso2022jp.h"
#include "mail/core/mime_encoding.h"
#include "mail/core/outgoing_message.h"

namespace tolvar::mail {
namespace {

constexpr std::time_t kNow = 1796000000;

// header keeps the CRLF of the last field (hence +2), and body starts past all four bytes of the
// blank line.
std::string header(const std::string& bytes) { return bytes.substr(0, bytes.find("\r\n\r\n") + 2); }
std::string body(const std::string& bytes) { return bytes.substr(bytes.find("\r\n\r\n") + 4); }

TEST(OutgoingMessage, LabelsTheBodyInTheCharsetThatHoldsIt) {
    const std::string date = dateField(kNow) + "\r\n";
    const std::string longLine(2000, 'a');
    struct Case {
        const char* name;
        std::string message;
        std::string added;     // fields the engine adds after the host's
        std::string charset;   // of the body as it goes out
        bool base64;
    };
    // Plain ASCII is still labelled ISO-2022-JP. Characters outside ISO-2022-JP switch the body to
    // UTF-8 in base64. A 2000-octet line forces base64 while the charset stays ISO-2022-JP. A Date
    // and MIME-Version already present are not added again.
    const std::vector<Case> cases = {
        {"ASCII", "Subject: x\r\n\r\nhello\r\n", "MIME-Version: 1.0\r\n", "ISO-2022-JP", false},
        {"Japanese", "Subject: x\r\n\r\n日本語の本文\r\n", "MIME-Version: 1.0\r\n", "ISO-2022-JP", false},
        {"vendor extensions", "Subject: x\r\n\r\n①髙﨑～\r\n", "MIME-Version: 1.0\r\n", "UTF-8", true},
        {"a line SMTP cannot carry", "Subject: x\r\n\r\n" + longLine + "\r\n", "MIME-Version: 1.0\r\n", "ISO-2022-JP", true},
        {"Date and MIME-Version kept", "Date: Mon, 1 Jan 2001 00:00:00 +0000\r\nMIME-Version: 1.0\r\n\r\nx", "", "ISO-2022-JP", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const OutgoingMessage out = prepareMessage(test.message, kNow);
        ASSERT_EQ(out.error, "");
        // Only the first field is checked for Date, which is enough here because the one case with
        // Date puts it first.
        const bool hasDate = test.message.rfind("Date:", 0) == 0;
        const std::string hostHeader = test.message.substr(0, test.message.find("\r\n\r\n") + 2);
        EXPECT_EQ(header(out.bytes), hostHeader + (hasDate ? "" : date) + test.added + "Content-Type: text/plain; charset=" +
                                         test.charset + "\r\nContent-Transfer-Encoding: " + (test.base64 ? "base64" : "7bit") + "\r\n");
        const std::string text = test.message.substr(test.message.find("\r\n\r\n") + 4);
        const std::string wire = body(out.bytes);
        const std::string bytes = test.base64 ? base64Decode(wire).value() : wire;
        // ISO-2022-JP bodies are compared with the conversion of the host's UTF-8 text, since
        // prepareMessage converts the body before encoding it.
        EXPECT_EQ(bytes, test.charset == "UTF-8" ? text : *toIso2022Jp(text));
        EXPECT_LE(longestLine(out.bytes), kMaxLineOctets);
    }
}

TEST(OutgoingMessage, HeaderDropsBccFoldsLongLinesAndEncodesWhatIsoLacks) {
    const std::string words(150, ' ');
    std::string longSubject = "Subject:";
    for (int i = 0; i < 300; ++i) longSubject += " word";
    // Bcc is matched in any case and with a space before the colon, and its continuation line goes
    // with it.
    const OutgoingMessage out = prepareMessage("To: a@x\r\nBcc: hidden@x,\r\n secret@y\r\nbcc : more@z\r\n" + longSubject +
                                                   "\r\nX-Name: ①髙﨑\r\n\r\nx",
                                               kNow);
    ASSERT_EQ(out.error, "");
    const std::string head = header(out.bytes);
    EXPECT_EQ(head.find("hidden"), std::string::npos);
    EXPECT_EQ(head.find("secret"), std::string::npos);
    EXPECT_EQ(head.find("more@z"), std::string::npos);
    // With the Bcc fields gone, Subject follows To directly, and its first fold still leaves
    // "Subject: word" on the first line.
    EXPECT_EQ(head.rfind("To: a@x\r\nSubject: word", 0), 0u);
    EXPECT_LE(longestLine(head), kMaxLineOctets);
    std::string unfolded = head;
    // Removing each CRLF that comes before a space gives back the original subject, which shows
    // that folding only inserts a line break before an existing space.
    for (std::size_t at; (at = unfolded.find("\r\n ")) != std::string::npos;) unfolded.erase(at, 2);
    EXPECT_NE(unfolded.find(longSubject + "\r\n"), std::string::npos);
    // A field value with characters ISO-2022-JP lacks becomes one UTF-8 B encoded word.
    EXPECT_NE(head.find("X-Name: =?UTF-8?B?" + base64Encode("①髙﨑") + "?=\r\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(head, std::regex("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|"
                                                   "Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n")));
}

// Each message is refused rather than changed: a body labelled iso-2022-jp holding a character the
// charset lacks is not switched to UTF-8, and a body labelled 7bit with a 1000-octet line is not
// switched to base64. A 1200-octet header token has no space to fold at, and text that is not
// UTF-8 is refused in the body and the header alike.
TEST(OutgoingMessage, RefusesWhatCannotGoOutAsWritten) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Content-Type: text/plain; charset=iso-2022-jp\r\n\r\n①\r\n", "MESSAGE TEXT HOLDS CHARACTERS ISO-2022-JP LACKS"},
        {"Content-Transfer-Encoding: 7bit\r\n\r\n" + std::string(1000, 'a'), "MESSAGE LINE LONGER THAN 998 OCTETS"},
        {"Subject: x\r\n\r\nbad \xFF byte", "MESSAGE TEXT IS NOT UTF-8"},
        {"Subject: \xC3\r\n\r\nx", "MESSAGE HEADER IS NOT UTF-8"},
        {"X-Token: " + std::string(1200, 'a') + "\r\n\r\nx", "HEADER LINE LONGER THAN 998 OCTETS"},
    };
    for (const auto& [message, error] : cases) {
        const OutgoingMessage out = prepareMessage(message, kNow);
        EXPECT_EQ(out.error.rfind(error, 0), 0u) << out.error;
        EXPECT_EQ(out.bytes, "");
    }
    // A host that labels its body and stays within ISO-2022-JP gets it converted as before.
    const OutgoingMessage labelled = prepareMessage("Content-Type: text/plain; charset=iso-2022-jp\r\n\r\n本文", kNow);
    EXPECT_EQ(body(labelled.bytes), *toIso2022Jp("本文"));
    // A body the host has labelled gets no Content-Transfer-Encoding added.
    EXPECT_EQ(header(labelled.bytes).find("Content-Transfer-Encoding"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::mail
