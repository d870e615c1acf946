// The MIME structure of received messages as the parser reports it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mail/core/mime_parser.h"
#include "mail/tests/pop_fakes.h"

namespace tolvar::mail {
namespace {

using ::testing::ElementsAre;
using testing::RecordingPopHost;

// Feeds `message` line by line (lines end with "\n" here) as message 7.
void parse(RecordingPopHost& host, std::string_view message, bool decodeEveryLine = false) {
    // A new parser serves each message. endContent ends the last part, and closeOpenLevels sends a
    // MultiPartClose for each level still open, which every expectation below relies on.
    MimeParser parser(host);
    parser.start(7, decodeEveryLine);
    parser.lines(message);
    parser.endContent();
    parser.closeOpenLevels();
}

// A message with no multipart type is still reported as a multipart/mixed level 0 holding part 1,
// typed from the header. When a field is unfolded, its line break goes but the leading whitespace
// stays, as the tab in X-Long shows. The encoded words in Subject merge across the fold. Body
// lines get CRLF, ISO-2022-JP text comes out as UTF-8, and a leading ".." is passed through
// unchanged.
TEST(MimeParser, SinglePartMessageIsOneLevelWithPartOne) {
    RecordingPopHost host;
    parse(host,
          "Subject: =?ISO-2022-JP?B?GyRCN29MPiRHJDkbKEI=?=\n"
          " =?utf-8?q?_folded?=\n"
          "X-Long: plain text\n"
          "\tfolded once\n"
          "Content-Type: text/plain; charset=\"iso-2022-jp\"\n"
          "\n"
          "\x1B$BF|K\\8l\x1B(B\n"
          "..dots stay: the engine takes them off\n");
    EXPECT_THAT(host.log, ElementsAre("MailHeadFirst 7", "MailHeadNext 7 Subject: 件名です folded",
                                      "MailHeadNext 7 X-Long: plain text\tfolded once",
                                      "MailHeadNext 7 Content-Type: text/plain; charset=\"iso-2022-jp\"", "MailHeadDone 7",
                                      "MultiPartOpen 7 0 multipart/mixed|||7bit", "MimeHeadFirst 7 1", "MimeHeadDone 7 1",
                                      "MimeDataFirst 7 1 text/plain||iso-2022-jp|7bit text", "MimeDataNext 7 1 [日本語\r\n]",
                                      "MimeDataNext 7 1 [..dots stay: the engine takes them off\r\n]", "MimeDataDone 7 1",
                                      "MultiPartClose 7 tag1"));
}

// A quoted boundary may hold ";". The preamble, the text between levels and the epilogue produce
// no events, and a boundary line after the closing delimiter opens nothing. Parts are numbered
// within their enclosing multipart, so the attachment is part 2 of the outer level. The line break
// before a delimiter belongs to the delimiter: the blank line before "--inner--" is eaten, and the
// last QP line ends without CRLF.
TEST(MimeParser, NestedMultipartsWithPreambleEpilogueAndEncodings) {
    RecordingPopHost host;
    parse(host,
          "Content-Type: multipart/mixed; boundary=\"outer;b\"\n"
          "\n"
          "preamble is ignored\n"
          "--outer;b\n"
          "Content-Type: multipart/alternative; boundary=inner\n"
          "\n"
          "--inner\n"
          "Content-Type: text/plain; charset=utf-8\n"
          "Content-Transfer-Encoding: quoted-printable\n"
          "\n"
          "soft=\n"
          " break caf=C3=A9\n"
          "--inner\n"
          "Content-Type: text/html\n"
          "\n"
          "<p>x</p>\n"
          "\n"
          "--inner--\n"
          "between levels, ignored\n"
          "--outer;b\n"
          "Content-Type: application/octet-stream; name=\"a \\\"q\\\";.bin\"\n"
          "Content-Transfer-Encoding: BASE64\n"
          "\n"
          "AAEC\n"
          "/w==\n"
          "--outer;b--\n"
          "epilogue is ignored\n"
          "--outer;b\n");
    const auto events = host.log;
    EXPECT_THAT(host.only("MultiPart"),
                ElementsAre("MultiPartOpen 7 0 multipart/mixed|||7bit", "MultiPartOpen 7 1 multipart/alternative|||7bit",
                            "MultiPartClose 7 tag2", "MultiPartClose 7 tag1"));
    // The expected string is built with an explicit length of 22 because it holds NUL bytes, and
    // construction from a plain char pointer would stop at the first of them. The attachment is
    // reported as text, so its second line, which is not valid UTF-8, comes out as U+FFFD.
    EXPECT_THAT(host.only("MimeData"),
                ElementsAre("MimeDataFirst 7 1 text/plain||utf-8|quoted-printable text", "MimeDataNext 7 1 [soft]",
                            "MimeDataNext 7 1 [ break café]", "MimeDataDone 7 1", "MimeDataFirst 7 2 text/html|||7bit text",
                            "MimeDataNext 7 2 [<p>x</p>\r\n]", "MimeDataDone 7 2",
                            "MimeDataFirst 7 2 application/octet-stream|a \"q\";.bin||BASE64 text",
                            std::string("MimeDataNext 7 2 [\0\1\2]", 22), "MimeDataNext 7 2 [\xEF\xBF\xBD]", "MimeDataDone 7 2"));
}

// With binary set, the data arrive as the raw decoded bytes, without charset conversion, one piece
// per base64 line. The unterminated "--b" level is closed when "--a" comes. A part without a
// Content-Type header defaults to text/plain with 7bit encoding.
TEST(MimeParser, BinaryPartsCutTextAndMissingCloseLines) {
    RecordingPopHost host;
    host.binary = true;
    // base64 of ISO-2022-JP text cut in the middle of a character at each line end
    parse(host,
          "Content-Type: multipart/mixed; boundary=a\n"
          "\n"
          "--a\n"
          "Content-Type: multipart/related; boundary=b\n"
          "\n"
          "--b\n"
          "Content-Transfer-Encoding: base64\n"
          "\n"
          "GyRCRjxL\n"
          "XDhsGyhC\n"
          "--a\n"
          "\n"
          "last line keeps its break\n"
          "--a--\n");
    EXPECT_THAT(host.only("MimeData"),
                ElementsAre("MimeDataFirst 7 1 text/plain|||base64 text", "MimeDataNext 7 1 [\x1B$BF<K]",
                            "MimeDataNext 7 1 [\\8l\x1B(B]", "MimeDataDone 7 1", "MimeDataFirst 7 2 text/plain|||7bit text",
                            "MimeDataNext 7 2 [last line keeps its break]", "MimeDataDone 7 2"));
    // The inner level closes before the outer one.
    EXPECT_THAT(host.only("MultiPartClose"), ElementsAre("MultiPartClose 7 tag2", "MultiPartClose 7 tag1"));

    // Without binary, the decoder holds the bytes of a character cut at a base64 line end until
    // the next line, so the first piece yields only one character and the rest follows with the
    // second.
    RecordingPopHost text;
    parse(text,
          "Content-Type: text/plain; charset=iso-2022-jp\n"
          "Content-Transfer-Encoding: base64\n"
          "\n"
          "GyRCRnxL\n"
          "XDhsGyhC\n");
    EXPECT_THAT(text.only("MimeDataNext"), ElementsAre("MimeDataNext 7 1 [日]", "MimeDataNext 7 1 [本語]"));
}

// The value is trimmed, and parameter names match in any case. The RFC 2231 pieces filename*0*
// (charset-tagged and percent-encoded) and filename*1 (quoted, not encoded) are joined in order.
// Quotes keep ";" inside a value, a backslash escapes the next character, an encoded word in a
// value is decoded, and a missing name gives an empty string.
TEST(MimeParser, ParametersWithQuotesEscapesAndRfc2231) {
    const auto value = parseParameterizedValue(
        " attachment ; filename*0*=utf-8''%E6%97%A5%E6%9C%AC; filename*1=\".txt\"; NAME=\"a;b\\\"c\" ;x=y;"
        " title==?ISO-2022-JP?B?GyRCN29MPiRHJDkbKEI=?=");
    EXPECT_EQ(value.value, "attachment");
    EXPECT_EQ(value.parameter("FILENAME"), "日本.txt");
    EXPECT_EQ(value.parameter("NAME"), "a;b\"c");
    EXPECT_EQ(value.parameter("X"), "y");
    EXPECT_EQ(value.parameter("TITLE"), "件名です");
    EXPECT_EQ(value.parameter("MISSING"), "");
}

// The second argument of start decides whether encoded words in body lines are decoded as well.
TEST(MimeParser, EncodedWordsInContentOnlyWhenEveryLineIsDecoded) {
    for (bool everyLine : {false, true}) {
        RecordingPopHost host;
        parse(host, "Subject: s\n\nbody =?utf-8?q?word?=\n", everyLine);
        EXPECT_EQ(host.only("MimeDataNext").at(0), everyLine ? "MimeDataNext 7 1 [body word\r\n]"
                                                             : "MimeDataNext 7 1 [body =?utf-8?q?word?=\r\n]");
    }
}

// A header with no blank line after it, and no final line break, is still ended at endContent. It
// is followed by an empty text/plain part 1.
TEST(MimeParser, MessagesWithoutBodyOrHeaderEnd) {
    RecordingPopHost host;
    parse(host, "Subject: only a header");
    EXPECT_THAT(host.log, ElementsAre("MailHeadFirst 7", "MailHeadNext 7 Subject: only a header", "MailHeadDone 7",
                                      "MultiPartOpen 7 0 multipart/mixed|||7bit", "MimeHeadFirst 7 1", "MimeHeadDone 7 1",
                                      "MimeDataFirst 7 1 text/plain|||7bit text", "MimeDataDone 7 1", "MultiPartClose 7 tag1"));
}

// The loop would open 9999 levels. Opening stops at kMaxDepth (100) and sets the error, and
// closeOpenLevels then closes exactly the levels that were opened.
TEST(MimeParser, DeepNestingAndHugeLinesEndWithAClearError) {
    RecordingPopHost host;
    MimeParser parser(host);
    parser.start(1, false);
    parser.line("Content-Type: multipart/mixed; boundary=b0");
    parser.line("");
    for (int level = 1; level < 10000; ++level) {
        parser.line("--b" + std::to_string(level - 1));
        parser.line("Content-Type: multipart/mixed; boundary=b" + std::to_string(level));
        parser.line("");
    }
    EXPECT_EQ(parser.error(), "Message 1 nests more than 100 multipart levels");
    EXPECT_EQ(host.only("MultiPartOpen").size(), MimeParser::kMaxDepth);
    parser.closeOpenLevels();
    EXPECT_EQ(host.only("MultiPartClose").size(), MimeParser::kMaxDepth);

    // start reuses the parser for a new message number and clears the error, as the empty error
    // for message 6 shows.
    parser.start(2, false);
    parser.line("Subject: x");
    parser.line("");
    parser.line(std::string(MimeParser::kMaxLineBytes + 1, 'a'));
    EXPECT_EQ(parser.error(), "Message 2 has a line longer than 4194304 bytes");

    parser.start(3, false);
    parser.line("Subject: x");
    // Each continuation line adds 1000 bytes to the Subject field, so about 1049 lines pass
    // kMaxFieldBytes. The loop stops at the first error and never goes beyond 2000 lines.
    std::string fold(1000, ' ');
    for (int i = 0; i < 2000 && parser.error().empty(); ++i) parser.line(fold);
    EXPECT_EQ(parser.error(), "Message 3 has a header field longer than 1048576 bytes");

    // The same bound holds for a field on one line, in the mail header and in a part's.
    const std::string longField = "X-Long: " + std::string(MimeParser::kMaxFieldBytes, 'a');
    parser.start(4, false);
    parser.line(longField);
    EXPECT_EQ(parser.error(), "Message 4 has a header field longer than 1048576 bytes");
    parser.start(5, false);
    for (const char* line : {"Content-Type: multipart/mixed; boundary=b", "", "--b"}) parser.line(line);
    parser.line(longField);
    EXPECT_EQ(parser.error(), "Message 5 has a header field longer than 1048576 bytes");
    parser.start(6, false);
    // The whole line, name included, is exactly kMaxFieldBytes long and is accepted. The bound is
    // therefore inclusive and counts the field name, while longField is 8 bytes over it.
    parser.line(longField.substr(0, MimeParser::kMaxFieldBytes));
    EXPECT_EQ(parser.error(), "");
}

// Some gateways end lines with CR CR LF; one CR goes with the line end and
// the other must not undo a soft line break or split a character.
TEST(MimeParser, QuotedPrintableLinesWithAStrayCrBeforeTheirEnd) {
    // Worked trace: in "caf=C3=\r" the CR is dropped, so "=" still marks a soft break. The lone
    // escaped byte waits for "=A9" on the next line to complete "é". On "=A9 \t\r" the trailing
    // space, tab and CR are dropped before the CRLF is added.
    RecordingPopHost host;
    parse(host,
          "Content-Type: text/plain; charset=utf-8\r\n"
          "Content-Transfer-Encoding: quoted-printable\r\n"
          "\r\n"
          "soft=\r\r\n"
          "break caf=C3=\r\r\n"
          "=A9 \t\r\r\n"
          "last\r\r\n");
    EXPECT_THAT(host.only("MimeDataNext"),
                ElementsAre("MimeDataNext 7 1 [soft]", "MimeDataNext 7 1 [break caf]", "MimeDataNext 7 1 [é\r\n]",
                            "MimeDataNext 7 1 [last\r\n]"));
}

}  // namespace
}  // namespace tolvar::mail
